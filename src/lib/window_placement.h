#pragma once
// Where the main window may go: pure arithmetic on rectangles, the same on
// every desktop.
#include "platform/desktop_shell.h"

namespace reveri {

struct Placement {
    double x = 0, y = 0;
};

// The position nearest `wanted` at which `part` (a rectangle of the window,
// relative to its top-left corner) lies inside `area`; a part larger than the
// area is aligned on the area's top-left corner. All in the same pixels.
Placement keepPartInside(Placement wanted, const WindowArea& part, const WindowArea& area);

// The window's rectangle after the pointer moved by (dx, dy) from where a
// resize from `edge` started on `start`, no smaller than the minimum size: the
// opposite edges stay put.
WindowArea resizedFrom(const WindowArea& start, ResizeEdge edge, double dx, double dy, double minWidth,
                       double minHeight);

} // namespace reveri
