#pragma once
// Application and tray icons: didi's face.
#include "cairo_handles.hpp"

namespace art {

// Below 48 px a simplified front-facing head with thick lines; above, didi in a badge.
Surface render_icon(int size);

}  // namespace art
