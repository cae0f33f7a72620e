#pragma once
// Turns poses into pixels: one cell with its light rim, whole sheets, and the
// small resting picture taken from a sheet.
#include "cairo_handles.hpp"
#include "pose.hpp"
#include "species.hpp"

#include <string_view>

namespace art {

// Paints `layer` onto `cr` with a light halo of `radius` px around its opaque
// pixels, so a dark-outlined figure also reads on a dark wallpaper.
void paint_with_rim(cairo_t* cr, cairo_surface_t* layer, double radius, double alpha);

// Draws one pose into the 230 × 230 cell whose top-left corner is (x, y);
// `reach` is how far the creature at rest spreads to either side.
void render_cell(cairo_t* cr, double x, double y, const Species& sp, const Pose& pose, double reach);

Surface render_sheet(const Species& sp, std::string_view sheet);

// The first cell of a basics sheet (idle, first frame) scaled to side × side:
// lists show this instead of the whole sheet, which would cost its full decode.
Surface render_face(cairo_surface_t* basics, int side);

}  // namespace art
