/*
 * Paints one picture of the potted plant from a row of a frame table. render_plant picks the row,
 * has draw_plant paint pot, stem, arms and head from back to front on a transparent layer, and
 * adds the cake and its supporting leaf last when the row has one. The layer is then composited
 * over a white rim and its colours are reduced. Shapes use absolute canvas pixels with y growing
 * downward, so moving one part usually means moving its neighbours too.
 */
#include "plant.hpp"

#include "effects.hpp"
#include "quantize.hpp"
#include "render.hpp"
#include "shapes.hpp"

#include <array>

namespace art {
namespace {

// Base outline width in canvas pixels; leaves and stem use fractions of it.
constexpr double kLine = 8;
constexpr Color kOutline = hex(0x1d4a2c);
constexpr Color kLeaf = hex(0x6fd68a);
constexpr Color kLeafDark = hex(0x3fae63);
constexpr Color kHead = hex(0x9be6ad);
constexpr Color kHeadShade = hex(0x72cf8e);
constexpr Color kPot = hex(0xe07b4f);
constexpr Color kPotShade = hex(0xc15f3a);
constexpr Color kPotEdge = hex(0x5b2614);
constexpr Color kEye = hex(0x1f1a2e);

enum class PlantEyes { Open, Closed, Happy, LookCake };
enum class PlantMouth { Smile, O, Bite, Chew, Lick };

// One picture as a row of a table: face, where the cake is, what is left of it.
struct PlantFrame {
    PlantEyes eyes;
    PlantMouth mouth;
    double cake_x, cake_y;  // centre of the cake (its leaf-hand lies under it)
    int cake;               // -1 none, else stage for draw_cake
    bool crumbs;
    double lean;            // head tilt toward the cake, radians
};

// Rows must stay in the order of PlantPicture, whose value is the index: Eat2 is 3 and selects the
// first Bite row, with cake stage 1. Bite rows lift the cake to (132, 372), near the mouth, while
// Chew rows lower it again.
constexpr std::array<PlantFrame, 8> kFrames{{
    {PlantEyes::Open, PlantMouth::Smile, 0, 0, -1, false, 0},
    {PlantEyes::Closed, PlantMouth::Smile, 0, 0, -1, false, 0},
    {PlantEyes::LookCake, PlantMouth::O, 92, 440, 0, false, -0.03},
    {PlantEyes::Closed, PlantMouth::Bite, 132, 372, 1, false, -0.06},
    {PlantEyes::Happy, PlantMouth::Chew, 96, 436, 2, false, 0.02},
    {PlantEyes::Closed, PlantMouth::Bite, 132, 372, 3, false, -0.06},
    {PlantEyes::Happy, PlantMouth::Chew, 100, 430, 4, false, 0.02},
    {PlantEyes::Happy, PlantMouth::Lick, 0, 0, -1, true, 0},
}};

// Draws a leaf from base (bx, by) to tip (tx, ty). The normal (nx, ny) is as long as the leaf, so
// width is a fraction of length, not pixels. The right arm is about 137 px long; at 0.28 its
// control points sit 38 px off the axis and the blade bulges about 17 px to each side. Doubling
// the control point at the tip makes it pointed.
void leaf(cairo_t* cr, double bx, double by, double tx, double ty, double width, Color fill) {
    const double mx = (bx + tx) / 2, my = (by + ty) / 2;
    const double nx = -(ty - by), ny = tx - bx;
    cairo_move_to(cr, bx, by);
    cairo_curve_to(cr, mx + nx * width, my + ny * width, tx, ty, tx, ty);
    cairo_curve_to(cr, tx, ty, mx - nx * width, my - ny * width, bx, by);
    cairo_close_path(cr);
    fill_outline(cr, fill, kOutline, kLine * 0.85);
    // The vein runs from 10% to 85% of the length, short of both ends, and bends slightly to one
    // side.
    cairo_move_to(cr, bx + (tx - bx) * 0.1, by + (ty - by) * 0.1);
    cairo_curve_to(cr, mx + nx * width * 0.2, my + ny * width * 0.2, tx - (tx - bx) * 0.15,
                   ty - (ty - by) * 0.15, tx - (tx - bx) * 0.15, ty - (ty - by) * 0.15);
    stroke_round(cr, kLeafDark, 5);
}

void pot(cairo_t* cr) {
    cairo_move_to(cr, 84, 636);
    cairo_line_to(cr, 312, 636);
    cairo_line_to(cr, 286, 766);
    cairo_curve_to(cr, 284, 780, 276, 784, 262, 784);
    cairo_line_to(cr, 134, 784);
    cairo_curve_to(cr, 120, 784, 112, 780, 110, 766);
    cairo_close_path(cr);
    set_color(cr, kPot);
    cairo_fill_preserve(cr);
    {
        // Confines the clip to this block, so that the pot's rim and soil can be drawn outside the
        // body shape.
        Saved s(cr);
        cairo_clip_preserve(cr);
        cairo_new_path(cr);
        // The shade is a plain rectangle reaching past the pot; the clip trims it to the slanted
        // right side.
        cairo_rectangle(cr, 250, 600, 100, 200);
        set_color(cr, kPotShade);
        cairo_fill(cr);
        heart_path(cr, 198, 712, 22);
        set_color(cr, hex(0xf7a47c));
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, kLine);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    set_color(cr, kPotEdge);
    cairo_stroke(cr);
    // The rim spans y 594 to 644 and so covers the body's top edge at 636. The soil goes over it,
    // and the stem later starts inside the soil at y 604.
    rounded_rect_path(cr, 62, 594, 272, 50, 14);
    fill_outline(cr, hex(0xec8a5c), kPotEdge, kLine);
    ellipse_path(cr, 198, 603, 118, 10);
    set_color(cr, hex(0x5d3a22));
    cairo_fill(cr);
}

// Draws one eye centred on (x, y). Open and LookCake share a shape and differ only in the shift of
// the inner details; the other states are single strokes.
void eye(cairo_t* cr, double x, double y, PlantEyes state) {
    const double rx = 25, ry = 31;
    switch (state) {
    case PlantEyes::Open:
    case PlantEyes::LookCake: {
        // Left and down, toward the cake held at the lower left. The highlights below move by half
        // as much, which makes the eye seem to turn.
        const double lx = state == PlantEyes::LookCake ? -7 : 0;
        const double ly = state == PlantEyes::LookCake ? 8 : 0;
        ellipse_path(cr, x, y, rx, ry);
        set_color(cr, kEye);
        cairo_fill(cr);
        {
            // The green glow hangs over the edge of the eye: in LookCake it reaches about 41 px
            // below the centre, where the eye ends at 31. The clip cuts it off.
            Saved s(cr);
            ellipse_path(cr, x, y, rx, ry);
            cairo_clip(cr);
            ellipse_path(cr, x + lx, y + ry * 0.5 + ly, rx * 0.8, ry * 0.55);
            set_color(cr, hex(0x2f8a4e));
            cairo_fill(cr);
        }
        cairo_arc(cr, x - 8 + lx * 0.5, y - 11 + ly * 0.5, 10, 0, 2 * kPi);
        set_color(cr, hex(0xffffff));
        cairo_fill(cr);
        cairo_arc(cr, x + 9 + lx * 0.5, y + 11 + ly * 0.5, 4.5, 0, 2 * kPi);
        cairo_fill(cr);
        break;
    }
    case PlantEyes::Closed:
        cairo_move_to(cr, x - rx, y + 2);
        // Control points below the ends make a sagging lid; the Happy case puts them above for an
        // arch.
        cairo_curve_to(cr, x - rx * 0.5, y + 18, x + rx * 0.5, y + 18, x + rx, y + 2);
        stroke_round(cr, kEye, 8);
        break;
    case PlantEyes::Happy:
        cairo_move_to(cr, x - rx, y + 8);
        cairo_curve_to(cr, x - rx * 0.6, y - 18, x + rx * 0.6, y - 18, x + rx, y + 8);
        stroke_round(cr, kEye, 9);
        break;
    }
}

// Draws the mouth around (x, y). O and Bite are one open ellipse in two sizes, and only Bite shows
// a tongue.
void mouth(cairo_t* cr, double x, double y, PlantMouth m) {
    switch (m) {
    case PlantMouth::Smile:
        cairo_move_to(cr, x - 18, y - 2);
        cairo_curve_to(cr, x - 8, y + 14, x + 8, y + 14, x + 18, y - 2);
        stroke_round(cr, kEye, 7);
        break;
    case PlantMouth::O:
    case PlantMouth::Bite: {
        const double r = m == PlantMouth::O ? 12 : 18;
        ellipse_path(cr, x, y + 4, r, r * 1.1);
        fill_outline(cr, hex(0x6a2333), kEye, 6);
        if (m == PlantMouth::Bite) {
            Saved s(cr);
            ellipse_path(cr, x, y + 4, r, r * 1.1);
            // The tongue is centred near the mouth's lower edge, so the clip leaves just its upper
            // part visible.
            cairo_clip(cr);
            ellipse_path(cr, x, y + 4 + r, r * 0.8, r * 0.55);
            set_color(cr, hex(0xff8fa0));
            cairo_fill(cr);
        }
        break;
    }
    case PlantMouth::Chew:
        cairo_move_to(cr, x - 16, y + 2);
        cairo_curve_to(cr, x - 10, y - 8, x - 3, y - 8, x, y + 2);
        cairo_curve_to(cr, x + 3, y + 12, x + 10, y + 12, x + 16, y + 2);
        stroke_round(cr, kEye, 7);
        break;
    case PlantMouth::Lick:
        cairo_move_to(cr, x - 18, y - 2);
        cairo_curve_to(cr, x - 8, y + 14, x + 8, y + 14, x + 18, y - 2);
        stroke_round(cr, kEye, 7);
        // Drawn after the smile so that the tongue overlaps the line.
        ellipse_path(cr, x - 8, y + 12, 8, 9);
        fill_outline(cr, hex(0xff8fa0), kEye, 4.5);
        break;
    }
}

// Paints from back to front. The head ellipse reaches down to y 420 and hides the top of the stem
// at 400. For frames with cake the left arm is left out here, because draw_cake_in_leaf draws it
// later, in front of the head.
void draw_plant(cairo_t* cr, const PlantFrame& f) {
    pot(cr);
    // Stem and the right leaf-arm; the left one holds the cake when there is one.
    cairo_move_to(cr, 198, 604);
    cairo_curve_to(cr, 192, 540, 204, 470, 198, 400);
    tube(cr, kLeafDark, kOutline, 20, kLine * 0.5);
    leaf(cr, 204, 532, 326, 470, 0.28, kLeaf);
    if (f.cake < 0) {
        leaf(cr, 192, 520, 70, 462, 0.28, kLeaf);
    }

    // Lasts to the end of the function, so crown leaves, face and crumbs tilt together while pot,
    // stem and arms stay upright. The pivot is the stem's top: a lean of -0.06 moves the head's
    // centre, 98 px above it, about 6 px left.
    Saved head(cr);
    cairo_translate(cr, 198, 400);
    cairo_rotate(cr, f.lean);
    cairo_translate(cr, -198, -400);
    // Sprouting leaves on the crown.
    leaf(cr, 190, 196, 96, 78, 0.32, kLeaf);
    leaf(cr, 206, 196, 300, 64, 0.3, kLeaf);
    leaf(cr, 198, 192, 206, 118, 0.35, hex(0x8fe6a4));
    ellipse_path(cr, 198, 302, 140, 118);
    set_color(cr, kHead);
    cairo_fill_preserve(cr);
    {
        Saved s(cr);
        cairo_clip_preserve(cr);
        cairo_new_path(cr);
        // Under the even-odd rule the rectangle is filled except for this ellipse. As the ellipse
        // sits up and to the left of the head, the clip leaves a shaded crescent at the lower
        // right. The ellipse must stay wholly inside the rectangle for this to work.
        ellipse_path(cr, 170, 286, 138, 112);
        cairo_rectangle(cr, 0, 100, 396, 400);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        set_color(cr, kHeadShade);
        cairo_fill(cr);
        ellipse_path(cr, 140, 216, 46, 16);
        set_color(cr, hex(0xe4fbe9, 0.8));
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, kLine);
    set_color(cr, kOutline);
    cairo_stroke(cr);

    set_color(cr, hex(0xff7f9a, 0.5));
    ellipse_path(cr, 104, 344, 20, 12);
    cairo_fill(cr);
    ellipse_path(cr, 292, 344, 20, 12);
    cairo_fill(cr);
    eye(cr, 146, 296, f.eyes);
    eye(cr, 250, 296, f.eyes);
    mouth(cr, 198, 346, f.mouth);
    if (f.crumbs) {
        const double bits[4][3] = {{160, 372, 5}, {236, 380, 4}, {150, 392, 3.5}, {224, 362, 3}};
        for (const auto& b : bits) {
            cairo_arc(cr, b[0], b[1], b[2], 0, 2 * kPi);
            fill_outline(cr, hex(0xf3c77a), hex(0x8a5a2a), 2.5);
        }
    }
}

// Needs a frame with a cake stage of 0 or more. The leaf starts at the same base as the resting
// left arm and is drawn before the cake, which then lies on it. For Eat1 its tip is at (58, 488).
void draw_cake_in_leaf(cairo_t* cr, const PlantFrame& f) {
    // The left leaf curls up under the cake like a hand.
    leaf(cr, 192, 520, f.cake_x - 34, f.cake_y + 48, 0.3, kLeaf);
    Saved s(cr);
    // Moving before scaling keeps cake_x and cake_y in canvas pixels; the cake alone grows
    // threefold around its centre.
    cairo_translate(cr, f.cake_x, f.cake_y);
    cairo_scale(cr, 3.0, 3.0);
    draw_cake(cr, 0, 0, f.cake);
}

}  // namespace

Surface render_plant(PlantPicture picture) {
    const PlantFrame& f = kFrames[static_cast<int>(picture)];
    Surface layer = make_image(kPlantWidth, kPlantHeight);
    {
        Context lc = make_context(layer);
        // Set before any shape is drawn so that it applies to the plant and the cake alike.
        cairo_set_antialias(lc.get(), CAIRO_ANTIALIAS_FAST);
        // Room under the pot for its outline and rim.
        cairo_translate(lc.get(), 0, -8);
        draw_plant(lc.get(), f);
        if (f.cake >= 0) {
            draw_cake_in_leaf(lc.get(), f);
        }
    }
    Surface out = make_image(kPlantWidth, kPlantHeight);
    Context cr = make_context(out);
    // The rim surrounds the combined outline of plant and cake, because both are already on one
    // layer.
    paint_with_rim(cr.get(), layer.get(), 6, 0.75);
    // Comes last so that the rim's blended pixels are counted and reduced as well.
    reduce_colours(out.get(), 64, 16);
    return out;
}

}  // namespace art
