#include "hit/input_shape.h"

#include "hit/pass_readings.h"

#include <cmath>
#include <algorithm>

namespace reveri::hit {
namespace {

// Far beyond any window; keeps the rounding inside int.
constexpr double kFarthest = 1 << 20;

int outwardFloor(double v) { return static_cast<int>(std::floor(std::clamp(v, -kFarthest, kFarthest))); }
int outwardCeil(double v) { return static_cast<int>(std::ceil(std::clamp(v, -kFarthest, kFarthest))); }

} // namespace

std::optional<std::vector<ShapeRect>> inputShape(const std::vector<HitRegion>& regions)
{
    if (regions.empty()) return std::nullopt;
    std::vector<ShapeRect> shape;
    shape.reserve(regions.size());
    for (const HitRegion& r : keepUsableRegions(regions)) {
        const int left = outwardFloor(r.x - kRegionMargin), top = outwardFloor(r.y - kRegionMargin);
        const int right = outwardCeil(r.x + r.w + kRegionMargin), bottom = outwardCeil(r.y + r.h + kRegionMargin);
        shape.push_back({left, top, right - left, bottom - top});
    }
    return shape;
}

} // namespace reveri::hit
