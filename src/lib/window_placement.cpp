#include "lib/window_placement.h"

#include <algorithm>

namespace reveri {
namespace {

double keepSpanInside(double wanted, double partStart, double partLength, double areaStart, double areaLength)
{
    const double lowest = areaStart - partStart;
    const double highest = std::max(lowest, areaStart + areaLength - (partStart + partLength));
    return std::clamp(wanted, lowest, highest);
}

bool moves(ResizeEdge edge, ResizeEdge a, ResizeEdge b, ResizeEdge c) { return edge == a || edge == b || edge == c; }

} // namespace

Placement keepPartInside(Placement wanted, const WindowArea& part, const WindowArea& area)
{
    return {keepSpanInside(wanted.x, part.x, part.width, area.x, area.width),
            keepSpanInside(wanted.y, part.y, part.height, area.y, area.height)};
}

WindowArea resizedFrom(const WindowArea& start, ResizeEdge edge, double dx, double dy, double minWidth,
                       double minHeight)
{
    using E = ResizeEdge;
    WindowArea r = start;
    if (moves(edge, E::East, E::NorthEast, E::SouthEast)) r.width = std::max(minWidth, start.width + dx);
    if (moves(edge, E::West, E::NorthWest, E::SouthWest)) {
        r.width = std::max(minWidth, start.width - dx);
        r.x = start.x + start.width - r.width;
    }
    if (moves(edge, E::South, E::SouthEast, E::SouthWest)) r.height = std::max(minHeight, start.height + dy);
    if (moves(edge, E::North, E::NorthEast, E::NorthWest)) {
        r.height = std::max(minHeight, start.height - dy);
        r.y = start.y + start.height - r.height;
    }
    return r;
}

} // namespace reveri
