#include "render.hpp"

#include "body.hpp"
#include "effects.hpp"
#include "shapes.hpp"
#include "sheets.hpp"

#include "quantize.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace art {
namespace {

// Enough colours for every fill and the common edge blends of one sheet.
constexpr int kSheetColours = 64;
constexpr int kColourSpacing = 16;

// How far the creature at rest reaches to either side of its centre, px.
double sideways_reach(const Species& sp) {
    constexpr int kScratch = 2 * kCell;
    Surface scratch = make_image(kScratch, kCell);
    {
        Context c = make_context(scratch);
        cairo_translate(c.get(), kScratch / 2.0, kGroundY);
        draw_creature(c.get(), sp, Pose{});
    }
    cairo_surface_flush(scratch.get());
    const unsigned char* data = cairo_image_surface_get_data(scratch.get());
    const int stride = cairo_image_surface_get_stride(scratch.get());
    int reach = 0;
    for (int y = 0; y < kCell; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < kScratch; ++x) {
            if ((row[x] >> 24) != 0) {
                reach = std::max(reach, std::abs(x - kScratch / 2));
            }
        }
    }
    return reach;
}

// Squashing widens everything drawn in body space, tails and wings too: a
// creature that already reaches far to the sides gives less, so it stays
// inside its cell with its light rim.
Pose fitted(double reach, Pose p) {
    constexpr double kRoom = kCell / 2.0 - 6;
    if (p.sx > 1 && reach * p.sx > kRoom) {
        p.sx = std::max(1.0, kRoom / reach);
    }
    return p;
}

}  // namespace

void paint_with_rim(cairo_t* cr, cairo_surface_t* layer, double radius, double alpha) {
    const int w = cairo_image_surface_get_width(layer);
    const int h = cairo_image_surface_get_height(layer);
    Surface rim = make_image(w, h);
    {
        Context rc = make_context(rim);
        cairo_set_source_rgb(rc.get(), 1, 1, 1);
        constexpr int kSteps = 16;
        for (int i = 0; i < kSteps; ++i) {
            const double a = 2 * kPi * i / kSteps;
            cairo_mask_surface(rc.get(), layer, radius * std::cos(a), radius * std::sin(a));
        }
    }
    cairo_set_source_surface(cr, rim.get(), 0, 0);
    cairo_paint_with_alpha(cr, alpha);
    cairo_set_source_surface(cr, layer, 0, 0);
    cairo_paint(cr);
}

void render_cell(cairo_t* cr, double x, double y, const Species& sp, const Pose& posed, double reach) {
    const Pose pose = fitted(reach, posed);
    Surface layer = make_image(kCell, kCell);
    {
        Context lc = make_context(layer);
        // Coarser coverage steps repeat more and compress far better, with no visible loss.
        cairo_set_antialias(lc.get(), CAIRO_ANTIALIAS_FAST);
        cairo_translate(lc.get(), kCell / 2.0, kGroundY);
        draw_creature(lc.get(), sp, pose);
    }
    const Anchors at = anchors_of(sp, pose);
    Saved s(cr);
    cairo_translate(cr, x, y);
    cairo_rectangle(cr, 0, 0, kCell, kCell);
    cairo_clip(cr);
    {
        Saved g(cr);
        cairo_translate(cr, kCell / 2.0, kGroundY);
        draw_effect_behind(cr, sp, pose, at);
    }
    paint_with_rim(cr, layer.get(), 2.2, 0.75);
    cairo_translate(cr, kCell / 2.0, kGroundY);
    draw_effect_in_front(cr, sp, pose, at);
}

Surface render_sheet(const Species& sp, std::string_view sheet) {
    for (const SheetKind& kind : sheet_kinds()) {
        if (kind.name != sheet) {
            continue;
        }
        Surface surface = make_image(kind.columns * kCell, kind.rows * kCell);
        Context cr = make_context(surface);
        const auto poses = sheet_poses(sheet, sp.gait);
        const double reach = sideways_reach(sp);
        for (int i = 0; i < static_cast<int>(poses.size()); ++i) {
            if (poses[i]) {
                render_cell(cr.get(), (i % kind.columns) * kCell, (i / kind.columns) * kCell, sp, *poses[i], reach);
            }
        }
        reduce_colours(surface.get(), kSheetColours, kColourSpacing);
        return surface;
    }
    throw std::invalid_argument("unknown sheet " + std::string(sheet));
}

Surface render_face(cairo_surface_t* basics, int side) {
    // The cell alone first: sampling the sheet in place would let the
    // neighbouring cell bleed in along the right and bottom edges.
    Surface cell = make_image(kCell, kCell);
    {
        Context cc = make_context(cell);
        cairo_set_source_surface(cc.get(), basics, 0, 0);
        cairo_paint(cc.get());
    }
    Surface face = make_image(side, side);
    Context cr = make_context(face);
    cairo_scale(cr.get(), static_cast<double>(side) / kCell, static_cast<double>(side) / kCell);
    cairo_set_source_surface(cr.get(), cell.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BEST);
    cairo_paint(cr.get());
    return face;
}

}  // namespace art
