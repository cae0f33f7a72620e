/*
 * Draws the icon at one requested pixel size, with measurements given as fractions of that size.
 * Sizes under 48 go to small_head, which paints directly on the output surface. Larger ones get a
 * filled disc and ring, then the creature is drawn on its own layer, clipped to a circle, and laid
 * over the disc with a pale rim.
 */
#include "icons.hpp"

#include "body.hpp"
#include "render.hpp"
#include "shapes.hpp"
#include "species.hpp"

#include <algorithm>

namespace art {
namespace {

constexpr Color kPanel = hex(0x172333);
constexpr Color kRing = hex(0xe6be67);

// Drawn for small sizes: big shapes only, every line at least a pixel and a half.
void small_head(cairo_t* cr, double s, const Species& didi) {
    const Palette& pal = didi.pal;
    // The floor takes over below 21 px: at 16, s / 14 would give only 1.14.
    const double line = std::max(1.5, s / 14);
    const double cx = s / 2, cy = s * 0.58, r = s * 0.36;
    // Each row is outer base, tip, inner base. The ears come first so that the head ellipse covers
    // their lower edges.
    const double ears[2][6] = {{cx - r * 0.95, cy - r * 0.3, s * 0.12, s * 0.06, cx - r * 0.15, cy - r * 0.95},
                               {cx + r * 0.15, cy - r * 0.95, s * 0.88, s * 0.06, cx + r * 0.95, cy - r * 0.3}};
    for (const auto& e : ears) {
        cairo_move_to(cr, e[0], e[1]);
        cairo_line_to(cr, e[2], e[3]);
        cairo_line_to(cr, e[4], e[5]);
        cairo_close_path(cr);
        fill_outline(cr, pal.body, pal.outline, line);
    }
    ellipse_path(cr, cx, cy, r * 1.08, r);
    fill_outline(cr, pal.body, pal.outline, line);
    ellipse_path(cr, cx, cy + r * 0.5, r * 0.55, r * 0.36);
    set_color(cr, pal.belly);
    cairo_fill(cr);
    const Color eye = hex(0x1f1a2e);
    for (int i = 0; i < 2; ++i) {
        const double ex = cx + (i == 0 ? -1 : 1) * r * 0.42;
        ellipse_path(cr, ex, cy - r * 0.05, std::max(1.2, s * 0.07), std::max(1.6, s * 0.095));
        set_color(cr, eye);
        cairo_fill(cr);
        // At 16 px this highlight would have a radius of 0.48 px and only blur the eye.
        if (s >= 24) {
            cairo_arc(cr, ex - s * 0.02, cy - r * 0.05 - s * 0.035, s * 0.03, 0, 2 * kPi);
            set_color(cr, hex(0xffffff));
            cairo_fill(cr);
        }
    }
    cairo_arc(cr, cx, cy + r * 0.3, std::max(0.9, s * 0.035), 0, 2 * kPi);
    set_color(cr, hex(0x3b2412));
    cairo_fill(cr);
}

}  // namespace

Surface render_icon(int size) {
    const Species& didi = species_by_id("didi");
    const double s = size;
    Surface out = make_image(size, size);
    Context cr = make_context(out);
    if (size < 48) {
        small_head(cr.get(), s, didi);
        return out;
    }
    cairo_arc(cr.get(), s / 2, s / 2, s * 0.47, 0, 2 * kPi);
    set_color(cr.get(), kPanel);
    cairo_fill_preserve(cr.get());
    cairo_set_line_width(cr.get(), s * 0.035);
    set_color(cr.get(), kRing);
    cairo_stroke(cr.get());

    Surface layer = make_image(size, size);
    {
        Context lc = make_context(layer);
        // The ring's inner edge is at 0.4525 of the size, so clipping at 0.45 keeps the creature
        // just inside it.
        cairo_arc(lc.get(), s / 2, s / 2, s * 0.45, 0, 2 * kPi);
        cairo_clip(lc.get());
        const double k = s / 190;
        // The creature's origin is its ground point. Translation precedes scaling, so offsets are
        // multiplied by k: at 128 px the origin lands near (68, 118).
        cairo_translate(lc.get(), s / 2 + 6 * k, s * 0.53 + 74 * k);
        cairo_scale(lc.get(), k, k);
        Pose pose;
        pose.blush = 0.5;
        pose.look_x = -1;
        draw_creature(lc.get(), didi, pose);
    }
    paint_with_rim(cr.get(), layer.get(), s / 120, 0.6);
    return out;
}

}  // namespace art
