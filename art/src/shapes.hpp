#pragma once
// Path builders and fill/stroke helpers shared by every drawing.
#include "color.hpp"

#include <cairo.h>

namespace art {

constexpr double kPi = 3.14159265358979323846;

void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry);
// Heart centred on (cx, cy), about 2*size wide.
void heart_path(cairo_t* cr, double cx, double cy, double size);
// Drop with its point upward, round bottom centred on (cx, cy).
void drop_path(cairo_t* cr, double cx, double cy, double radius);
// Star with `points` tips alternating between outer and inner radius.
void star_path(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotation);
void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r);

// Fills the current path, then strokes it with a soft outline, and clears it.
void fill_outline(cairo_t* cr, Color fill, Color outline, double width);
// A line drawn as an outlined tube: outline colour underneath, fill colour on top.
void tube(cairo_t* cr, Color fill, Color outline, double width, double outline_width);
void stroke_round(cairo_t* cr, Color c, double width);

}  // namespace art
