/*
 * Draws the signs of mood around a creature, such as tears, hearts or steam, and the cake it eats.
 * Effects are placed from the Anchors, which already include the pose's movement, so they are
 * drawn in the caller's space and not in body space. The pose's phase, from 0 to 1, drives the
 * motion. Callers run draw_effect_behind before the creature and draw_effect_in_front after it;
 * draw_cake is separate and is called while the creature itself is drawn.
 */
#include "effects.hpp"

#include "cairo_handles.hpp"
#include "shapes.hpp"
#include "sheets.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace art {
namespace {

constexpr Color kInk = hex(0x2a2238);
constexpr Color kTear = hex(0x8fdcff);
constexpr Color kTearEdge = hex(0x2f6f9a);
constexpr Color kHeart = hex(0xff5c86);
constexpr Color kHeartEdge = hex(0x8a1a3a);

void sparkle(cairo_t* cr, double x, double y, double size, Color fill) {
    star_path(cr, x, y, size, size * 0.32, 4, 0);
    fill_outline(cr, fill, with_alpha(kInk, 0.55), 1.6);
}

void burst(cairo_t* cr, const Species& sp, const Anchors& at, double phase) {
    // A tall creature's centre rides high at the top of its jump: the rays stay in the cell.
    const double cx = at.centre_x, cy = std::max(at.centre_y, -kGroundY + 100);
    // The burst opens from 0.55 of its size to full, so a long ray reaches 50.6 at phase 0 and 92
    // at phase 1.
    const double grow = 0.55 + 0.45 * phase;
    const Color glow = mix(sp.pal.glow, hex(0xfffbe6), 0.45);
    {
        Pattern halo(cairo_pattern_create_radial(cx, cy, 10, cx, cy, 78 * grow));
        cairo_pattern_add_color_stop_rgba(halo.get(), 0, 1, 1, 0.92, 0.85);
        // Fades to the glow colour at zero opacity, so the halo has no visible rim.
        cairo_pattern_add_color_stop_rgba(halo.get(), 1, glow.r, glow.g, glow.b, 0);
        cairo_set_source(cr, halo.get());
        cairo_arc(cr, cx, cy, 78 * grow, 0, 2 * kPi);
        cairo_fill(cr);
    }
    for (int i = 0; i < 12; ++i) {
        const double a = i * kPi / 6 + 0.13;
        // Twelve rays 30 degrees apart, alternately long and short. They gather in one path and
        // are filled together at the end.
        const double len = (i % 2 == 0 ? 92 : 66) * grow;
        const double w = 0.11;
        cairo_move_to(cr, cx + 30 * std::cos(a - w), cy + 30 * std::sin(a - w));
        cairo_line_to(cr, cx + len * std::cos(a), cy + len * std::sin(a));
        cairo_line_to(cr, cx + 30 * std::cos(a + w), cy + 30 * std::sin(a + w));
        cairo_close_path(cr);
    }
    set_color(cr, with_alpha(glow, 0.8));
    cairo_fill(cr);
    // Offset and size of each sparkle. The offsets spread with the burst while the sizes stay
    // fixed.
    const std::array<std::array<double, 3>, 4> spots{{{-70, -40, 10}, {68, -52, 8}, {-58, 48, 7}, {74, 30, 9}}};
    for (const auto& s : spots) {
        sparkle(cr, cx + s[0] * grow, cy + s[1] * grow, s[2], hex(0xfff6b8));
    }
}

void tears(cairo_t* cr, const Anchors& at, double phase) {
    const double eyes[2][2] = {{at.eye_near_x - 3, at.eye_near_y + 13}, {at.eye_far_x + 3, at.eye_far_y + 13}};
    for (int i = 0; i < 2; ++i) {
        // The far eye runs 0.45 ahead and wraps round, so the tears do not fall in step: at phase
        // 0.6 the near one is at 0.6 and the far one at 0.05.
        const double t = std::fmod(phase + i * 0.45, 1.0);
        const double x = eyes[i][0] + (i == 0 ? -1 : 1) * t * 6;
        const double y = eyes[i][1] + t * 34;
        // A tear welling at the eye, and one running down the cheek.
        drop_path(cr, eyes[i][0], eyes[i][1] + 2, 3.2);
        fill_outline(cr, kTear, kTearEdge, 1.6);
        // Until then the running tear would still sit on top of the welling one.
        if (t > 0.12) {
            drop_path(cr, x, y, 4.6);
            fill_outline(cr, kTear, kTearEdge, 1.8);
            cairo_arc(cr, x - 1.4, y - 1.2, 1.3, 0, 2 * kPi);
            set_color(cr, hex(0xffffff));
            cairo_fill(cr);
        }
    }
}

void hearts(cairo_t* cr, const Anchors& at, double phase) {
    const double base[3][3] = {{-58, -10, 10}, {-20, -26, 12}, {30, -8, 8}};
    for (int i = 0; i < 3; ++i) {
        // The hearts are spaced about a third of the cycle apart: phase 0.7 puts them at 0.7, 0.04
        // and 0.38 of their rise.
        const double t = std::fmod(phase + i * 0.34, 1.0);
        const double x = at.head_x + base[i][0] + std::sin(t * 2 * kPi) * 5;
        const double y = at.head_y + base[i][1] - t * 46 + 12;
        // Swells from 0.6 of the base size to 1.1 halfway up, then shrinks back before the heart
        // starts over.
        const double s = base[i][2] * (0.6 + 0.5 * std::sin(t * kPi));
        heart_path(cr, x, y, s);
        fill_outline(cr, kHeart, kHeartEdge, 2.0);
        cairo_arc(cr, x - s * 0.45, y - s * 0.35, s * 0.2, 0, 2 * kPi);
        set_color(cr, hex(0xffffff, 0.9));
        cairo_fill(cr);
    }
}

void puff(cairo_t* cr, double x, double y, double s) {
    const double parts[4][3] = {{0, 0, 1.0}, {-0.9, 0.35, 0.7}, {0.9, 0.35, 0.72}, {0.1, -0.75, 0.7}};
    for (const auto& p : parts) {
        // Without a new sub-path, cairo would join each circle to the one before with a straight
        // line.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + p[0] * s, y + p[1] * s, p[2] * s, 0, 2 * kPi);
    }
    // Overlapping circles must all count as inside; under the even-odd rule the overlaps would
    // become holes.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    set_color(cr, hex(0x6f7d8c, 0.9));
    cairo_set_line_width(cr, 4.2);
    // Outline first, fill second: the fill hides the lines inside the cloud and leaves just its
    // outer edge.
    cairo_stroke_preserve(cr);
    set_color(cr, hex(0xf3f6f9));
    cairo_fill(cr);
}

void steam(cairo_t* cr, const Anchors& at, double phase) {
    // Two puffs blowing off the crown, rising and growing with the phase.
    const double t = phase;
    puff(cr, at.head_x - 24 - t * 10, at.head_y - 12 - t * 34, 7 + t * 9);
    // The second puff starts a quarter of the way in and counts from there, so it stays smaller:
    // at phase 1 the sizes are 13.5 and 16.
    if (t > 0.25) {
        const double u = t - 0.25;
        puff(cr, at.head_x + 30 + u * 12, at.head_y - 6 - u * 36, 6 + u * 10);
    }
}

void sweat(cairo_t* cr, const Anchors& at, double phase) {
    const double x = at.head_x + 44;
    const double y = at.head_y + 26 + phase * 10;
    drop_path(cr, x, y, 6);
    fill_outline(cr, kTear, kTearEdge, 2.0);
    cairo_arc(cr, x - 2, y - 2, 1.6, 0, 2 * kPi);
    set_color(cr, hex(0xffffff));
    cairo_fill(cr);
}

void shock(cairo_t* cr, const Anchors& at, double phase) {
    const double s = 0.6 + 0.4 * phase;
    // Beside rather than above a head that is already near the top of the cell.
    const double x = at.head_x - 6, y = std::max(at.head_y - 20, -kGroundY + 54);
    // The bar of an exclamation mark, with its dot below. Both grow from 0.6 to full size around
    // the same point.
    rounded_rect_path(cr, x - 5 * s, y - 30 * s, 10 * s, 22 * s, 5 * s);
    fill_outline(cr, hex(0xffd23f), kInk, 2.6);
    cairo_arc(cr, x, y - 2 * s, 5 * s, 0, 2 * kPi);
    fill_outline(cr, hex(0xffd23f), kInk, 2.6);
    for (int i = 0; i < 3; ++i) {
        const double a = -kPi / 2 + (i - 1) * 0.75 + (i == 1 ? 0 : 0);
        if (i == 1) {
            continue;
        }
        cairo_move_to(cr, x + 22 * std::cos(a), y - 14 + 22 * std::sin(a));
        cairo_line_to(cr, x + (22 + 12 * s) * std::cos(a), y - 14 + (22 + 12 * s) * std::sin(a));
        stroke_round(cr, kInk, 3.0);
    }
}

void thought(cairo_t* cr, const Anchors& at, double phase) {
    // Shows one, two, then three dots, changing near phases 0.33 and 0.67. The factor is just
    // under 3 so that phase 1 gives 3 and not 4, which would read past the table.
    const int count = 1 + static_cast<int>(phase * 2.99);
    const double dots[3][3] = {{-38, -2, 4}, {-50, -16, 6}, {-60, -36, 9}};
    for (int i = 0; i < count; ++i) {
        cairo_arc(cr, at.head_x + dots[i][0], at.head_y + dots[i][1], dots[i][2], 0, 2 * kPi);
        fill_outline(cr, hex(0xffffff), with_alpha(kInk, 0.8), 2.2);
    }
}

void crumbs(cairo_t* cr, const Anchors& at) {
    const double bits[4][3] = {{-16, 8, 2.2}, {-22, 16, 1.8}, {-8, 14, 1.6}, {-26, 4, 1.5}};
    for (const auto& b : bits) {
        cairo_arc(cr, at.mouth_x + b[0], at.mouth_y + b[1], b[2], 0, 2 * kPi);
        fill_outline(cr, hex(0xf3c77a), hex(0x8a5a2a), 1.0);
    }
}

}  // namespace

void draw_cake(cairo_t* cr, double x, double y, int stage) {
    // Bites taken at each eating stage: stages 1 and 2 look alike, and stage 5 means the cake is
    // gone. Stages outside 0 to 5 are clamped to the nearest end.
    static constexpr int kBites[6] = {0, 1, 1, 2, 3, 4};
    const int bites = kBites[stage < 0 ? 0 : (stage > 5 ? 5 : stage)];
    if (bites >= 4) {
        return;
    }
    const Color edge = hex(0x6b3a1f);
    // The cake is built on its own transparent layer, so that clearing a bite removes cake and not
    // the creature already drawn beneath.
    cairo_push_group(cr);
    // Sponge, cream layer, pink icing with drips, cherry.
    rounded_rect_path(cr, x - 17, y - 8, 34, 20, 5);
    fill_outline(cr, hex(0xf4c978), edge, 2.6);
    cairo_move_to(cr, x - 16, y + 2);
    cairo_line_to(cr, x + 16, y + 2);
    stroke_round(cr, hex(0xfff4e6), 3.2);
    cairo_move_to(cr, x - 18, y - 6);
    cairo_curve_to(cr, x - 18, y - 16, x + 18, y - 16, x + 18, y - 6);
    cairo_curve_to(cr, x + 14, y - 2, x + 12, y - 6, x + 8, y - 2);
    cairo_curve_to(cr, x + 4, y + 2, x + 2, y - 6, x - 4, y - 3);
    cairo_curve_to(cr, x - 10, y, x - 12, y - 5, x - 18, y - 6);
    cairo_close_path(cr);
    fill_outline(cr, hex(0xff9cc2), edge, 2.4);
    // The cherry is there only until the first bite.
    if (bites == 0) {
        cairo_move_to(cr, x + 1, y - 20);
        cairo_curve_to(cr, x + 2, y - 26, x + 6, y - 28, x + 8, y - 29);
        stroke_round(cr, hex(0x3f7a35), 2.0);
        cairo_arc(cr, x, y - 17, 5.2, 0, 2 * kPi);
        fill_outline(cr, hex(0xe83a52), edge, 2.0);
        cairo_arc(cr, x - 1.8, y - 19, 1.5, 0, 2 * kPi);
        set_color(cr, hex(0xffffff));
        cairo_fill(cr);
    }
    // Bites come from the side facing the mouth (the right).
    const double bite[3][3] = {{x + 16, y - 10, 11}, {x + 10, y + 8, 11}, {x - 2, y - 4, 12}};
    for (int i = 0; i < bites; ++i) {
        // Punches a round hole through all the cake's layers.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_arc(cr, bite[i][0], bite[i][1], bite[i][2], 0, 2 * kPi);
        cairo_fill(cr);
        // Paints only where cake remains, so the bite's rim appears along the cut edge and not in
        // the hole or outside the cake.
        cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
        cairo_arc(cr, bite[i][0], bite[i][1], bite[i][2], 0, 2 * kPi);
        cairo_set_line_width(cr, 4.4);
        set_color(cr, edge);
        cairo_stroke(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // The finished layer becomes the source and is painted over the creature in one step.
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

void draw_effect_behind(cairo_t* cr, const Species& sp, const Pose& pose, const Anchors& at) {
    if (pose.effect == Effect::Burst) {
        burst(cr, sp, at, pose.phase);
    }
}

void draw_effect_in_front(cairo_t* cr, const Species& sp, const Pose& pose, const Anchors& at) {
    switch (pose.effect) {
    case Effect::None:
    // Burst belongs behind the creature and is handled by draw_effect_behind.
    case Effect::Burst: break;
    case Effect::Sparkles: {
        const double t = pose.phase;
        // The sparkles twinkle out of step: the first grows from 7 to 12, the second shrinks from
        // 11 to 6, and the third peaks at 9 halfway.
        sparkle(cr, at.head_x - 50, at.head_y + 4 - 8 * t, 7 + 5 * t, sp.pal.glow);
        sparkle(cr, at.head_x + 48, at.head_y - 4 + 6 * t, 11 - 5 * t, hex(0xfff3a6));
        sparkle(cr, at.head_x - 6, at.head_y - 22 - 4 * t, 5 + 4 * std::sin(t * kPi), hex(0xffffff));
        break;
    }
    case Effect::Tears: tears(cr, at, pose.phase); break;
    case Effect::Hearts: hearts(cr, at, pose.phase); break;
    case Effect::Steam: steam(cr, at, pose.phase); break;
    case Effect::Sweat: sweat(cr, at, pose.phase); break;
    case Effect::Shock: shock(cr, at, pose.phase); break;
    case Effect::Thought: thought(cr, at, pose.phase); break;
    // Crumbs ignore the phase and keep fixed places by the mouth.
    case Effect::Crumbs: crumbs(cr, at); break;
    }
}

}  // namespace art
