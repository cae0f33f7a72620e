/*
 * Adds closed shapes to a cairo context's current path and paints such paths in a shared outlined
 * look. The path builders set no colour and paint nothing, so a caller follows one with
 * fill_outline, a plain cairo fill or a clip. The painting helpers end in cairo_stroke, which
 * empties the path, so a shape needed twice has to be built again.
 */
#include "shapes.hpp"

#include <cmath>

namespace art {

void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry) {
    // Places the control points so that each cubic stays very close to a quarter of the true
    // ellipse; with rx 20 they sit about 11 px out.
    constexpr double k = 0.5522847498;
    cairo_move_to(cr, cx + rx, cy);
    cairo_curve_to(cr, cx + rx, cy + ry * k, cx + rx * k, cy + ry, cx, cy + ry);
    cairo_curve_to(cr, cx - rx * k, cy + ry, cx - rx, cy + ry * k, cx - rx, cy);
    cairo_curve_to(cr, cx - rx, cy - ry * k, cx - rx * k, cy - ry, cx, cy - ry);
    cairo_curve_to(cr, cx + rx * k, cy - ry, cx + rx, cy - ry * k, cx + rx, cy);
    cairo_close_path(cr);
}

void heart_path(cairo_t* cr, double cx, double cy, double s) {
    cairo_move_to(cr, cx, cy + s * 0.95);
    cairo_curve_to(cr, cx - s * 0.35, cy + s * 0.62, cx - s * 1.05, cy + s * 0.2, cx - s * 1.0, cy - s * 0.35);
    cairo_curve_to(cr, cx - s * 0.95, cy - s * 0.95, cx - s * 0.2, cy - s * 1.05, cx, cy - s * 0.45);
    cairo_curve_to(cr, cx + s * 0.2, cy - s * 1.05, cx + s * 0.95, cy - s * 0.95, cx + s * 1.0, cy - s * 0.35);
    cairo_curve_to(cr, cx + s * 1.05, cy + s * 0.2, cx + s * 0.35, cy + s * 0.62, cx, cy + s * 0.95);
    cairo_close_path(cr);
}

void drop_path(cairo_t* cr, double cx, double cy, double r) {
    cairo_move_to(cr, cx, cy - r * 2.3);
    cairo_curve_to(cr, cx + r * 0.35, cy - r * 1.3, cx + r, cy - r * 0.8, cx + r, cy);
    // With y pointing down, the arc from 0 to pi passes through the bottom, from the right side to
    // the left, where the last curve picks up.
    cairo_arc(cr, cx, cy, r, 0, kPi);
    cairo_curve_to(cr, cx - r, cy - r * 0.8, cx - r * 0.35, cy - r * 1.3, cx, cy - r * 2.3);
    cairo_close_path(cr);
}

void star_path(cairo_t* cr, double cx, double cy, double outer, double inner, int points, double rotation) {
    for (int i = 0; i < points * 2; ++i) {
        const double r = (i % 2 == 0) ? outer : inner;
        // The quarter turn back puts tip 0 straight up; five points give steps of 36 degrees.
        const double a = rotation - kPi / 2 + i * kPi / points;
        const double x = cx + r * std::cos(a);
        const double y = cy + r * std::sin(a);
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_close_path(cr);
}

void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Without a fresh sub-path, cairo_arc would draw a line from any earlier current point.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

void fill_outline(cairo_t* cr, Color fill, Color outline, double width) {
    set_color(cr, fill);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    set_color(cr, outline);
    cairo_stroke(cr);
}

void tube(cairo_t* cr, Color fill, Color outline, double width, double outline_width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Width 15 with outline 2 strokes 19 px first, leaving 2 px showing on each side.
    cairo_set_line_width(cr, width + 2 * outline_width);
    set_color(cr, outline);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, width);
    set_color(cr, fill);
    cairo_stroke(cr);
}

void stroke_round(cairo_t* cr, Color c, double width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, width);
    set_color(cr, c);
    cairo_stroke(cr);
}

}  // namespace art
