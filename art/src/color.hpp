/*
 * Colours as four doubles from 0 to 1, built from packed RGB values, blended, and set as cairo's
 * source.
 */
#pragma once
#include <cairo.h>

#include <cstdint>

namespace art {

struct Color {
    double r = 0, g = 0, b = 0, a = 1;
};

constexpr Color hex(std::uint32_t rgb, double alpha = 1.0) {
    return Color{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha};
}

constexpr Color with_alpha(Color c, double alpha) {
    c.a = alpha;
    return c;
}

// Blends alpha too; t is not clamped, so keep it between 0 and 1.
constexpr Color mix(Color a, Color b, double t) {
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

inline void set_color(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace art
