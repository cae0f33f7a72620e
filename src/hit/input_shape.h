#pragma once
// The part of the window that takes the pointer, as whole-pixel rectangles
// the display server can hold as the window's input shape: each region grown
// by the margin and rounded outwards, so a pointer the poller's rule would
// count as over a region is inside the shape too.
#include "hit/hit_regions.h"

#include <optional>
#include <vector>

namespace reveri::hit {

struct ShapeRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ShapeRect&) const = default;
};

// Nothing: the whole window takes the pointer (no region reported yet, or the
// page asked for none to be let through). Regions are in logical pixels of
// the window's client area, as the shape is.
std::optional<std::vector<ShapeRect>> inputShape(const std::vector<HitRegion>& regions);

} // namespace reveri::hit
