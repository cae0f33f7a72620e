/*
 * Holds the table of creatures and draws what sets them apart: tails, ears, horns, wings and
 * markings. A table entry joins a body shape, colours, a gait and up to three drawing functions,
 * for parts behind the body, on it and in front of it. They work in body coordinates with y
 * growing downward, so a height appears as a negative y. The behind functions read sway, spring
 * and curl from the pose; the on-body ones ignore it. In the four species with an in-front
 * function, curl also decides which function draws the tail: raised behind below 0.55, laid along
 * the ground in front from there on.
 */
#include "species.hpp"

#include "body.hpp"
#include "cairo_handles.hpp"
#include "shapes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace art {
namespace {

// Base outline width; parts take a share of it, such as 0.8 for small ones (3.2 px). Passed to
// tube at half, it gives each edge 2 px.
constexpr double kLine = 4.0;

// Keeps droop and fold within their limits even if a pose overshoots; 0 is standing and 1 fully
// curled.
double curl_of(const Pose& p) { return std::clamp(p.curl, 0.0, 1.0); }

// Rotates the following drawing about (x, y).
void pivot(cairo_t* cr, double x, double y, double angle) {
    // Cairo applies the last call to the points first, so a point is moved to the origin, turned
    // and moved back. The change stays on the context, which is why callers open a Saved scope
    // before it.
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    cairo_translate(cr, -x, -y);
}

// Tail lying along the ground in front of a curled-up sleeper.
void wrapped_tail(cairo_t* cr, const Species& sp, Color tip) {
    const double r = sp.shape.rx;
    cairo_move_to(cr, r * 0.55, -6);
    cairo_curve_to(cr, r * 0.1, 2, -r * 0.6, 2, -r * 0.95, -10);
    tube(cr, sp.pal.body, sp.pal.outline, 15, kLine * 0.5);
    // tube has used up the path, so the circle starts its own and no line joins it to the tail.
    // Its centre is the tail's end, which hides the round cap.
    cairo_arc(cr, -r * 0.95, -10, 8.5, 0, 2 * kPi);
    fill_outline(cr, tip, sp.pal.outline, kLine * 0.8);
}

// ---- didi: a golden fox-cat with tall ears and a fluffy tail ----

void didi_ear(cairo_t* cr, const Species& sp, double bx1, double by1, double bx2, double by2, double tx,
              double ty) {
    cairo_move_to(cr, bx1, by1);
    cairo_curve_to(cr, bx1 - 2, by1 - 16, tx - 6, ty + 10, tx, ty);
    cairo_curve_to(cr, tx + 8, ty + 8, bx2 + 2, by2 - 14, bx2, by2);
    cairo_close_path(cr);
    fill_outline(cr, sp.pal.body, sp.pal.outline, kLine);
    // The inner ear is the outer one pulled in: its corners lie 55% of the way from the base's
    // midpoint to each corner, then 3 px up, and its tip is 12 px lower. Base corners at x -40 and
    // -10 give inner ones at -33.25 and -16.75.
    const double mx = (bx1 + bx2) / 2, my = (by1 + by2) / 2;
    cairo_move_to(cr, mx + (bx1 - mx) * 0.55, my + (by1 - my) * 0.55 - 3);
    cairo_curve_to(cr, mx + (tx - mx) * 0.5 - 6, my + (ty - my) * 0.5, tx - 2, ty + 12, tx, ty + 12);
    cairo_curve_to(cr, tx + 3, ty + 14, mx + (bx2 - mx) * 0.5, my - 14, mx + (bx2 - mx) * 0.55, my + (by2 - my) * 0.55 - 3);
    cairo_close_path(cr);
    set_color(cr, sp.pal.accent);
    cairo_fill(cr);
}

void didi_behind(cairo_t* cr, const Species& sp, const Pose& p) {
    const double r = sp.shape.rx, t = sp.shape.top, c = curl_of(p);
    const double droop = c * 16;
    // Must stay the same threshold as in didi_in_front, so that a frame has one tail, never two or
    // none. In the sleep sheet curl goes 0.15, 0.35, 0.6, and the tail changes places at 0.6; it
    // comes back on waking, when curl falls from 0.9 to 0.4.
    if (c < 0.55) {
        Saved s(cr);
        pivot(cr, r * 0.7, -20, p.sway * 0.12 + c * 0.9);
        cairo_move_to(cr, r * 0.55, -12);
        cairo_curve_to(cr, r + 42, -6, r + 52, -70, r + 26, -104);
        cairo_curve_to(cr, r + 14, -96, r + 24, -58, r * 0.72, -48);
        cairo_close_path(cr);
        fill_outline(cr, sp.pal.body, sp.pal.outline, kLine);
        // fill_outline has emptied the path, so the tail is built again as a clip that holds the
        // tip's colour and the dividing line inside it. This second Saved ends first and drops the
        // clip, then s drops the rotation.
        Saved clip(cr);
        cairo_move_to(cr, r * 0.55, -12);
        cairo_curve_to(cr, r + 42, -6, r + 52, -70, r + 26, -104);
        cairo_curve_to(cr, r + 14, -96, r + 24, -58, r * 0.72, -48);
        cairo_close_path(cr);
        cairo_clip(cr);
        ellipse_path(cr, r + 34, -96, 20, 20);
        set_color(cr, sp.pal.accent2);
        cairo_fill(cr);
        cairo_move_to(cr, r + 16, -80);
        cairo_curve_to(cr, r + 28, -76, r + 40, -80, r + 48, -88);
        stroke_round(cr, sp.pal.outline, 3.0);
    }
    const double s = p.sway * 4;
    // Positive while the body rises; added to y, it holds the tips lower, so they seem to trail.
    const double lag = p.spring * 0.7;
    // Two base corners, then the tip. Droop is 16 at full curl: the tips spread 16 px outward and
    // sink 1.4 × 16 = 22.4 px, so the ears flatten. A sway of 1 moves both tips 4 px left.
    didi_ear(cr, sp, -r * 0.8, -t * 0.8, -r * 0.18, -t * 0.98, -r * 0.74 - s - droop, -t - 34 + droop * 1.4 + lag);
    didi_ear(cr, sp, r * 0.05, -t * 0.99, r * 0.66, -t * 0.84, r * 0.52 - s + droop, -t - 32 + droop * 1.4 + lag);
    // Fluffy cheek ruff, the fox's mark in the outline.
    const FaceLayout f = face_layout(sp.shape);
    const double y = f.eye_y + 22;
    for (const double side : {-1.0, 1.0}) {
        const double x = side * (r - 4);
        cairo_move_to(cr, x, y - 16);
        cairo_line_to(cr, x + side * 20, y - 9 + lag * 0.5);
        cairo_line_to(cr, x + side * 6, y - 3);
        cairo_line_to(cr, x + side * 17, y + 6 + lag * 0.5);
        cairo_line_to(cr, x - side * 2, y + 10);
        cairo_close_path(cr);
        fill_outline(cr, side < 0 ? sp.pal.belly : sp.pal.body, sp.pal.outline, kLine * 0.9);
    }
}

void didi_on_body(cairo_t* cr, const Species& sp, const Pose&) {
    const FaceLayout f = face_layout(sp.shape);
    ellipse_path(cr, f.mouth_x - 1, f.mouth_y - 1, 19, 12);
    set_color(cr, sp.pal.belly);
    cairo_fill(cr);
    cairo_move_to(cr, f.mouth_x - 5, f.mouth_y - 8);
    cairo_line_to(cr, f.mouth_x + 5, f.mouth_y - 8);
    cairo_line_to(cr, f.mouth_x, f.mouth_y - 3);
    cairo_close_path(cr);
    // Stroking the triangle in its own colour before filling it pads it by 1.5 px and rounds the
    // corners.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 3);
    set_color(cr, hex(0x3b2412));
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
}

void didi_in_front(cairo_t* cr, const Species& sp, const Pose& p) {
    if (curl_of(p) >= 0.55) {
        wrapped_tail(cr, sp, sp.pal.accent2);
    }
}

// ---- ruzo: a cyan spark with two glowing antennae and a bolt ----

void bulb(cairo_t* cr, const Species& sp, double x, double y, double r) {
    // The halo goes first, so the solid bulb covers its middle and the glow shows around it:
    // radius 8.5 glows out to 14.45 px.
    cairo_arc(cr, x, y, r * 1.7, 0, 2 * kPi);
    set_color(cr, with_alpha(sp.pal.accent, 0.28));
    cairo_fill(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    fill_outline(cr, sp.pal.accent, sp.pal.outline, kLine * 0.8);
    cairo_arc(cr, x - r * 0.3, y - r * 0.3, r * 0.38, 0, 2 * kPi);
    set_color(cr, hex(0xffffff, 0.95));
    cairo_fill(cr);
}

void ruzo_behind(cairo_t* cr, const Species& sp, const Pose& p) {
    const double r = sp.shape.rx, t = sp.shape.top, c = curl_of(p);
    const double s = p.sway * 5;
    // Cable tail ending in a small bulb.
    if (c < 0.55) {
        Saved k(cr);
        pivot(cr, r * 0.8, -22, p.sway * 0.1 + c * 0.7);
        cairo_move_to(cr, r * 0.7, -22);
        cairo_curve_to(cr, r + 22, -18, r + 30, -44, r + 18, -56);
        tube(cr, sp.pal.shade, sp.pal.outline, 6, kLine * 0.5);
        bulb(cr, sp, r + 18, -60, 6);
    }
    // Antenna tips trail the body's rise and fall like springs.
    const double lag = p.spring * 1.6;
    // Each row is root x, root y, tip x, tip y. The right antenna takes 0.6 of the sway and 1.2 of
    // the lag, so the pair does not move in lockstep: at sway 1 the left tip shifts 5 px and the
    // right 3 px.
    const double stalks[2][4] = {{-r * 0.34, -t + 4, -r * 0.62 - s, -t - 19 + c * 10 + lag},
                                 {r * 0.2, -t + 2, r * 0.44 - s * 0.6, -t - 22 + c * 12 + lag * 1.2}};
    for (const auto& st : stalks) {
        cairo_move_to(cr, st[0], st[1]);
        cairo_curve_to(cr, st[0], st[1] - 18, st[2] + (st[0] - st[2]) * 0.2, st[3] + 12, st[2], st[3]);
        tube(cr, sp.pal.shade, sp.pal.outline, 4.5, kLine * 0.5);
        bulb(cr, sp, st[2], st[3], 8.5);
    }
}

void ruzo_in_front(cairo_t* cr, const Species& sp, const Pose& p) {
    if (curl_of(p) >= 0.55) {
        const double r = sp.shape.rx;
        cairo_move_to(cr, r * 0.55, -6);
        cairo_curve_to(cr, r * 0.1, 2, -r * 0.5, 2, -r * 0.85, -8);
        tube(cr, sp.pal.shade, sp.pal.outline, 6, kLine * 0.5);
        bulb(cr, sp, -r * 0.85, -10, 6);
    }
}

void ruzo_on_body(cairo_t* cr, const Species& sp, const Pose&) {
    // h is the body's full height, so positions are shares of it measured up from the bottom. With
    // bottom 3 and top 130, h is 127 and the bolt is centred near y = -3 - 27.9 = -30.9.
    const double r = sp.shape.rx, b = sp.shape.bottom, h = sp.shape.top - b;
    const double x = -r * 0.16, y = -b - h * 0.22;
    cairo_move_to(cr, x + 3, y - 16);
    cairo_line_to(cr, x - 9, y + 2);
    cairo_line_to(cr, x, y + 1);
    cairo_line_to(cr, x - 4, y + 16);
    cairo_line_to(cr, x + 10, y - 3);
    cairo_line_to(cr, x + 1, y - 2);
    cairo_close_path(cr);
    fill_outline(cr, sp.pal.accent, sp.pal.outline, 2.6);
    // Little panel lights on the back.
    for (int i = 0; i < 3; ++i) {
        cairo_arc(cr, r * 0.62, -b - h * (0.62 - i * 0.12), 3.2, 0, 2 * kPi);
        set_color(cr, i == 0 ? sp.pal.accent : sp.pal.light);
        cairo_fill(cr);
    }
}

// ---- vuzor: an aqua axolotl with frilly gills, a crest and a fish tail ----

void vuzor_fin_tail(cairo_t* cr, const Species& sp, double x, double y, double angle, double size = 1.0) {
    Saved k(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    // The fin is drawn pointing right from its root at the origin, and the matrix places it. Line
    // widths scale as well, so at size 0.75 the 3.2 px outline comes out at 2.4 px.
    cairo_scale(cr, size, size);
    cairo_move_to(cr, 0, 0);
    cairo_curve_to(cr, 10, -18, 30, -26, 36, -20);
    cairo_curve_to(cr, 30, -8, 30, 8, 36, 20);
    cairo_curve_to(cr, 30, 26, 10, 18, 0, 0);
    cairo_close_path(cr);
    fill_outline(cr, sp.pal.accent2, sp.pal.outline, kLine * 0.8);
    for (int i = -1; i <= 1; ++i) {
        cairo_move_to(cr, 6, 0);
        cairo_line_to(cr, 28, i * 12);
        stroke_round(cr, with_alpha(sp.pal.accent, 0.8), 2.0);
    }
}

void vuzor_head(cairo_t* cr, const Species& sp, const Pose& p, double r);

void vuzor_behind(cairo_t* cr, const Species& sp, const Pose& p) {
    const double r = sp.shape.rx, c = curl_of(p);
    if (c < 0.55) {
        Saved k(cr);
        pivot(cr, r * 0.7, -26, p.sway * 0.1 + c * 0.25);
        cairo_move_to(cr, r * 0.6, -16);
        cairo_curve_to(cr, r - 6, -14, r - 2, -26, r, -36);
        tube(cr, sp.pal.body, sp.pal.outline, 16, kLine * 0.5);
        vuzor_fin_tail(cr, sp, r - 2, -36, -1.2);
    }
    // Crest and gills sit on the head, at the front of the long body.
    cairo_translate(cr, sp.shape.crown_x, 0);
    // The width is capped at 56 because this body is longer than its head: with rx 72 the gills
    // would otherwise sit too far out. The shift to crown_x comes after the tail's scope has
    // closed, so the tail stays at the rear.
    vuzor_head(cr, sp, p, std::min(r, 56.0));
}

void vuzor_head(cairo_t* cr, const Species& sp, const Pose& p, double r) {
    const double t = sp.shape.top, c = curl_of(p);
    // Crest along the crown.
    cairo_move_to(cr, -r * 0.2, -t + 4);
    cairo_curve_to(cr, -r * 0.15, -t - 16, r * 0.05, -t - 20, r * 0.12, -t - 12);
    cairo_curve_to(cr, r * 0.2, -t - 22, r * 0.38, -t - 20, r * 0.4, -t - 8);
    cairo_curve_to(cr, r * 0.5, -t - 14, r * 0.66, -t - 8, r * 0.62, -t * 0.9);
    cairo_close_path(cr);
    fill_outline(cr, sp.pal.accent2, sp.pal.outline, kLine * 0.9);
    // Three gill fronds on each side of the head.
    const double droop = c * 0.5;
    const double sides[2][3] = {{-r * 0.84, -t * 0.6 + p.spring * 0.5, -1}, {r * 0.86, -t * 0.66 + p.spring * 0.5, 1}};
    for (const auto& sd : sides) {
        for (int i = 0; i < 3; ++i) {
            // Angles grow clockwise on screen. Left fronds start just above level at pi + 0.35 and
            // right ones at -0.35; each next frond is 0.42 radians steeper, so the two fans mirror
            // each other.
            const double base = sd[2] < 0 ? kPi + 0.35 + i * 0.42 : -0.35 - i * 0.42;
            const double a = base + sd[2] * (p.sway * 0.14 - droop) * (sd[2] < 0 ? 1 : -1);
            const double len = (i == 1 ? 31 : 26) * (sd[2] < 0 ? 1.0 : 0.9);
            Saved k(cr);
            cairo_translate(cr, sd[0], sd[1]);
            cairo_rotate(cr, a);
            ellipse_path(cr, len * 0.55, 0, len * 0.58, 7);
            fill_outline(cr, sp.pal.accent, sp.pal.outline, kLine * 0.8);
            ellipse_path(cr, len * 0.75, 0, len * 0.28, 2.6);
            set_color(cr, with_alpha(sp.pal.accent2, 0.9));
            cairo_fill(cr);
        }
    }
}

void vuzor_on_body(cairo_t* cr, const Species& sp, const Pose&) {
    const double r = sp.shape.rx, t = sp.shape.top;
    const double spots[4][3] = {{r * 0.42, -t * 0.78, 5}, {r * 0.64, -t * 0.6, 4}, {r * 0.24, -t * 0.9, 3.4},
                                {r * 0.7, -t * 0.4, 3}};
    for (const auto& s : spots) {
        cairo_arc(cr, s[0], s[1], s[2], 0, 2 * kPi);
        set_color(cr, with_alpha(sp.pal.light, 0.9));
        cairo_fill(cr);
    }
}

void vuzor_in_front(cairo_t* cr, const Species& sp, const Pose& p) {
    if (curl_of(p) >= 0.55) {
        const double r = sp.shape.rx;
        cairo_move_to(cr, r * 0.55, -6);
        cairo_curve_to(cr, r * 0.1, 2, -r * 0.4, 2, -r * 0.7, -8);
        tube(cr, sp.pal.body, sp.pal.outline, 15, kLine * 0.5);
        vuzor_fin_tail(cr, sp, -r * 0.7, -12, kPi + 0.5, 0.75);
    }
}

// ---- Ruvar: a blue bear cub in gold with a sweatband and a football ----

void ribbon(cairo_t* cr, const Species& sp, double x, double y, double tx, double ty) {
    // (nx, ny) is the ribbon's direction turned a quarter, with the same length, so 5 / len scales
    // it to an offset of 5 px on each side. From (0, 0) to (30, 40) it is (-40, 30), len is 50 and
    // the offset is (-4, 3). The two ends must differ, as a len of 0 would divide by zero.
    const double nx = -(ty - y), ny = tx - x;
    const double len = std::hypot(nx, ny);
    const double w = 5.0 / len;
    cairo_move_to(cr, x + nx * w, y + ny * w);
    cairo_curve_to(cr, (x + tx) / 2 + nx * w, (y + ty) / 2 + ny * w - 4, tx + nx * w * 1.4, ty + ny * w * 1.4,
                   tx + nx * w * 1.4, ty + ny * w * 1.4);
    // Stepping back 8% along the ribbon cuts a notch into its end, which is 14 px wide against 10
    // at the root.
    cairo_line_to(cr, tx - (tx - x) * 0.08, ty - (ty - y) * 0.08);
    cairo_line_to(cr, tx - nx * w * 1.4, ty - ny * w * 1.4);
    cairo_curve_to(cr, (x + tx) / 2 - nx * w, (y + ty) / 2 - ny * w - 4, x - nx * w, y - ny * w, x - nx * w,
                   y - ny * w);
    cairo_close_path(cr);
    fill_outline(cr, sp.pal.accent, sp.pal.outline, kLine * 0.8);
}

void ruvar_behind(cairo_t* cr, const Species& sp, const Pose& p) {
    const double r = sp.shape.rx, t = sp.shape.top, c = curl_of(p);
    const double s = p.sway * 5;
    const double lag = p.spring * 1.2;
    ribbon(cr, sp, r * 0.8, -t * 0.78, r + 30, -t * 0.86 + s - 4 + c * 30 + lag);
    ribbon(cr, sp, r * 0.8, -t * 0.74, r + 24, -t * 0.6 + s * 0.6 + c * 30 + lag);
    // This round tail stays put at every curl, so there is no threshold here and no in-front
    // function in the table.
    cairo_arc(cr, r * 0.95, -26, 10, 0, 2 * kPi);
    fill_outline(cr, sp.pal.body, sp.pal.outline, kLine);
    const double ears[2][3] = {{-r * 0.62, -t * 0.9, 16}, {r * 0.44, -t * 0.96, 14.5}};
    for (const auto& e : ears) {
        cairo_arc(cr, e[0], e[1] + c * 6, e[2], 0, 2 * kPi);
        fill_outline(cr, sp.pal.body, sp.pal.outline, kLine);
        cairo_arc(cr, e[0] + 1, e[1] + 2 + c * 6, e[2] * 0.55, 0, 2 * kPi);
        set_color(cr, sp.pal.accent);
        cairo_fill(cr);
    }
}

void football(cairo_t* cr, const Species& sp, double x, double y, double r) {
    const Color ink = hex(0x18202c);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    set_color(cr, hex(0xf7f9fc));
    cairo_fill_preserve(cr);
    {
        Saved c(cr);
        cairo_clip_preserve(cr);
        cairo_new_path(cr);
        // 0.81 is close to cos(36°), so the inner points fall on the middles of the pentagon's
        // edges and the sides stay straight.
        star_path(cr, x, y, r * 0.36, r * 0.36 * 0.81, 5, 0);  // a pentagon as a 10-point path
        set_color(cr, ink);
        cairo_fill(cr);
        for (int i = 0; i < 5; ++i) {
            // The outer patches are 72 degrees apart, starting at the top, with centres at 1.05 r,
            // so the clip cuts them at the ball's rim.
            const double a = -kPi / 2 + i * 2 * kPi / 5;
            const double px = x + std::cos(a) * r * 1.05, py = y + std::sin(a) * r * 1.05;
            // This rotation turns one corner of the patch toward the ball's centre. The seam then
            // runs from a corner of the middle pentagon at 0.36 r to 0.75 r, just past the patch's
            // corner at 0.71 r, so no gap is left.
            star_path(cr, px, py, r * 0.34, r * 0.34 * 0.81, 5, a + kPi / 2 + kPi / 5);
            cairo_fill(cr);
            cairo_move_to(cr, x + std::cos(a) * r * 0.36, y + std::sin(a) * r * 0.36);
            cairo_line_to(cr, px - std::cos(a) * r * 0.3, py - std::sin(a) * r * 0.3);
            stroke_round(cr, ink, 1.6);
        }
    }
    cairo_set_line_width(cr, 3);
    set_color(cr, sp.pal.outline);
    cairo_stroke(cr);
}

void ruvar_on_body(cairo_t* cr, const Species& sp, const Pose&) {
    const double r = sp.shape.rx, t = sp.shape.top, b = sp.shape.bottom, h = t - b;
    {
        // The band runs 6 px past the body on both sides, and the clip trims it to the outline.
        // The scope ends before the ball, which is drawn without this clip.
        Saved c(cr);
        body_path(cr, sp.shape);
        cairo_clip(cr);
        cairo_move_to(cr, -r - 6, -t * 0.7);
        cairo_curve_to(cr, -r * 0.5, -t * 0.9, r * 0.5, -t * 0.92, r + 6, -t * 0.74);
        tube(cr, sp.pal.accent, sp.pal.outline, 11, 2.0);
        star_path(cr, -r * 0.3, -t * 0.855, 5.5, 2.4, 5, -0.1);
        set_color(cr, hex(0xffffff));
        cairo_fill(cr);
    }
    football(cr, sp, r * 0.14, -b - h * 0.21, 14);
}

// ---- voru: a red baby dragon with horns, wings, spikes and a spade tail ----

void horn(cairo_t* cr, const Species& sp, double bx, double by, double tx, double ty) {
    cairo_move_to(cr, bx - 8, by);
    cairo_curve_to(cr, bx - 8, by - 12, tx - 4, ty + 8, tx, ty);
    cairo_curve_to(cr, tx + 3, ty + 10, bx + 8, by - 10, bx + 8, by);
    cairo_close_path(cr);
    fill_outline(cr, sp.pal.accent, sp.pal.outline, kLine * 0.9);
    cairo_move_to(cr, bx - 6, by - 9);
    cairo_line_to(cr, bx + 5, by - 10);
    stroke_round(cr, with_alpha(sp.pal.outline, 0.5), 2.0);
}

void wing(cairo_t* cr, const Species& sp, double rx, double ry, double tx, double ty, double dir) {
    cairo_move_to(cr, rx, ry);
    // dir is 1 for the right wing and -1 for the left and multiplies the x offsets, so one outline
    // serves both. The leading edge climbs from root to tip, and the trailing edge returns in
    // shorter curves to 22 px below the root.
    cairo_curve_to(cr, rx + dir * 10, ry - 20, tx - dir * 10, ty, tx, ty);
    cairo_curve_to(cr, tx - dir * 2, ty + 12, tx - dir * 4, ty + 22, tx - dir * 6, ty + 30);
    cairo_curve_to(cr, tx - dir * 12, ty + 24, tx - dir * 16, ty + 28, tx - dir * 20, ty + 36);
    cairo_curve_to(cr, tx - dir * 26, ty + 30, tx - dir * 32, ty + 34, rx + dir * 2, ry + 22);
    cairo_close_path(cr);
    fill_outline(cr, sp.pal.accent2, sp.pal.outline, kLine * 0.9);
    cairo_move_to(cr, rx + dir * 2, ry + 2);
    cairo_line_to(cr, tx - dir * 6, ty + 30);
    stroke_round(cr, with_alpha(sp.pal.body, 0.7), 2.0);
}

void voru_tail(cairo_t* cr, const Species& sp, double x, double y, double angle) {
    Saved k(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, 0, -10);
    cairo_curve_to(cr, 8, -14, 16, -6, 14, 0);
    cairo_curve_to(cr, 16, 6, 8, 14, 0, 10);
    cairo_curve_to(cr, 3, 4, 3, -4, 0, -10);
    cairo_close_path(cr);
    cairo_translate(cr, 0, 0);
    fill_outline(cr, sp.pal.accent, sp.pal.outline, kLine * 0.8);
}

void voru_behind(cairo_t* cr, const Species& sp, const Pose& p) {
    const double r = sp.shape.rx, t = sp.shape.top, c = curl_of(p);
    // Wings fold in as it curls up, so the wide sleeping pose stays in its cell.
    const double droop = p.sway * 8 + c * 14 + p.spring;
    // At full curl each wing tip moves 22 px in and 14 px down: the right one goes from r + 34 to
    // r + 12.
    const double fold = c * 22;
    // A wing beat swings each wing about its root: up and out, then swept down.
    const double beat = p.flap * 0.45;
    {
        Saved k(cr);
        // The two wings take opposite signs because they mirror each other; flap 1 turns each 0.45
        // radians, about 26 degrees, upward.
        pivot(cr, r * 0.5, -t * 0.62, -beat);
        wing(cr, sp, r * 0.5, -t * 0.62, r + 34 - fold, -t * 0.98 + droop, 1);
    }
    {
        Saved k(cr);
        pivot(cr, -r * 0.5, -t * 0.64, beat);
        wing(cr, sp, -r * 0.5, -t * 0.64, -r - 22 + fold, -t * 0.94 + droop, -1);
    }
    if (c < 0.55) {
        Saved k(cr);
        pivot(cr, r * 0.7, -18, p.sway * 0.12 + c * 0.6);
        cairo_move_to(cr, r * 0.6, -14);
        cairo_curve_to(cr, r + 14, -4, r + 24, -16, r + 27, -34);
        tube(cr, sp.pal.body, sp.pal.outline, 12, kLine * 0.5);
        voru_tail(cr, sp, r + 28, -40, -1.2);
    }
    // Spikes down the back.
    const double spikes[3][3] = {{r * 0.42, -t * 0.99, -1.2}, {r * 0.8, -t * 0.84, -0.65}, {r * 0.98, -t * 0.62, -0.2}};
    for (const auto& s : spikes) {
        Saved k(cr);
        cairo_translate(cr, s[0], s[1]);
        cairo_rotate(cr, s[2]);
        cairo_move_to(cr, -2, -8);
        cairo_line_to(cr, 14, 0);
        cairo_line_to(cr, -2, 8);
        cairo_close_path(cr);
        fill_outline(cr, sp.pal.accent, sp.pal.outline, kLine * 0.8);
    }
    horn(cr, sp, -r * 0.44, -t * 0.95, -r * 0.66 - p.sway * 2, -t - 28 + c * 8);
    horn(cr, sp, r * 0.2, -t * 0.99, r * 0.34 - p.sway * 2, -t - 30 + c * 8);
}

void voru_on_body(cairo_t* cr, const Species& sp, const Pose&) {
    const double r = sp.shape.rx, b = sp.shape.bottom, h = sp.shape.top - b;
    for (int i = 0; i < 3; ++i) {
        const double y = -b - h * (0.1 + i * 0.11);
        // abs(i - 1) makes the middle line widest: the half-widths are 0.34, 0.42 and 0.34 of r.
        const double w = r * (0.42 - std::abs(i - 1) * 0.08);
        cairo_move_to(cr, -r * 0.18 - w, y);
        cairo_curve_to(cr, -r * 0.18 - w * 0.5, y + 4, -r * 0.18 + w * 0.5, y + 4, -r * 0.18 + w, y);
        stroke_round(cr, hex(0xe6a86a), 2.6);
    }
    const FaceLayout f = face_layout(sp.shape);
    for (int i = 0; i < 2; ++i) {
        cairo_arc(cr, f.mouth_x - 6 + i * 6, f.mouth_y - 9, 1.5, 0, 2 * kPi);
        set_color(cr, with_alpha(sp.pal.outline, 0.75));
        cairo_fill(cr);
    }
}

void voru_in_front(cairo_t* cr, const Species& sp, const Pose& p) {
    if (curl_of(p) >= 0.55) {
        const double r = sp.shape.rx;
        cairo_move_to(cr, r * 0.55, -6);
        cairo_curve_to(cr, r * 0.1, 2, -r * 0.5, 2, -r * 0.8, -8);
        tube(cr, sp.pal.body, sp.pal.outline, 12, kLine * 0.5);
        voru_tail(cr, sp, -r * 0.86, -10, kPi + 0.3);
    }
}

// Entries are filled by position, so the order of Species' members matters. The id is the lookup
// key and need not match the names of the drawing functions, as the football entry shows. A
// nullptr means nothing to draw in that layer, so code calling these pointers has to test for it.
// Ruzo's shape gives six numbers where the others give eight; the rest take BodyShape's defaults.
const std::array<Species, 5> kSpecies{{
    {"didi",
     {hex(0xf2bf4f), hex(0xdc9a34), hex(0xfff1b8), hex(0xfff1d0), hex(0x5b3712), hex(0xe2a640), hex(0xffb39e),
      hex(0xfff8ea), hex(0xb56b1c), hex(0xe6be67)},
     // Slim and upright, tapering to a narrow head between tall ears; light trotting paws.
     {50, 48, 118, 3, 0.6, 0.74, 0, 0.88},
     {-17, 15, 13.5, 9},
     Gait::Trot,
     SmileStyle::Cat,
     didi_behind,
     didi_on_body,
     didi_in_front},
    {"ruzo",
     {hex(0x62dcf1), hex(0x33b2d0), hex(0xdcfbff), hex(0xd6f6ff), hex(0x18304f), hex(0x2ba6c6), hex(0xa27cff),
      hex(0x6b4bd0), hex(0x6a45b8), hex(0x77ecff)},
     // Tall and round like a bean, on short springy legs.
     {40, 68, 130, 3, 0.74, 0.72},
     {-15, 14, 12, 8.5},
     Gait::Bounce,
     SmileStyle::Plain,
     ruzo_behind,
     ruzo_on_body,
     ruzo_in_front},
    {"vuzor",
     {hex(0x86e8f0), hex(0x4bbcc8), hex(0xe9feff), hex(0xe6fcff), hex(0x0d3c45), hex(0x4cbfcc), hex(0x2a9fb3),
      hex(0xc4faff), hex(0x1f7a88), hex(0x8ef3ff)},
     // Long and low, head first, on four stubby legs (front and hind show).
     {72, 36, 92, 3, 0.62, 0.82, -22, 1},
     {-44, 40, 13, 8.5, true},
     Gait::Paddle,
     SmileStyle::Plain,
     vuzor_behind,
     vuzor_on_body,
     vuzor_in_front},
    {"football",
     {hex(0x3d8fe0), hex(0x2869b8), hex(0xa9d4ff), hex(0x8cc2f5), hex(0x0b2240), hex(0x15294a), hex(0xf0c75e),
      hex(0xffffff), hex(0x1d5aa0), hex(0xf0c75e)},
     // Boxy and sturdy, square shoulders, big feet planted wide.
     {58, 60, 108, 3, 0.92, 0.9, 0, 1.04},
     {-26, 25, 20, 11},
     Gait::Stomp,
     SmileStyle::Plain,
     ruvar_behind,
     ruvar_on_body,
     nullptr},
    {"voru",
     {hex(0xe8505b), hex(0xbd3541), hex(0xffb0a6), hex(0xffd59c), hex(0x4a1019), hex(0xc83c47), hex(0xffcf6b),
      hex(0x9a2434), hex(0x8a4210), hex(0xffcf6b)},
     // Pear-shaped: a narrow head over a round belly, strong hind feet.
     {60, 38, 128, 3, 0.5, 0.82, 0, 0.62},
     {-26, 24, 17, 10},
     Gait::FlapStep,
     SmileStyle::Fang,
     voru_behind,
     voru_on_body,
     voru_in_front},
}};

}  // namespace

std::span<const Species> all_species() { return kSpecies; }

// Compares ids exactly, one by one. The reference points into the static table, so callers can
// keep it for the whole run. An id that is not there throws, so there is no null result to test
// for.
const Species& species_by_id(std::string_view id) {
    for (const Species& s : kSpecies) {
        if (s.id == id) {
            return s;
        }
    }
    throw std::invalid_argument("unknown creature " + std::string(id));
}

// Traces the body as one closed path from the right waist over the crown to the left waist and
// back under the belly. BodyShape counts heights upward, so they are negated here. Handles are
// vertical at the waist and horizontal at crown and bottom, which keeps the joins smooth; larger
// round factors lengthen them and make the body boxier.
void body_path(cairo_t* cr, const BodyShape& b) {
    const double tr = b.top_round, br = b.bottom_round;
    const double w = -b.waist_y;
    const double cx = b.crown_x;
    const double rise = (b.top - b.waist_y) * tr * 1.25;
    // Each side of the crown rounds over its own width, so a crown pushed
    // forward gives a short brow and a long sloping back.
    const double back = (b.rx - cx) * tr * 1.1 * b.shoulders;
    // With rx 72 and crown_x -22 there are 94 px behind the crown and 50 in front, before the
    // shared factors; a crown_x of 0 makes both sides equal.
    const double front = (b.rx + cx) * tr * 1.1 * b.shoulders;
    cairo_move_to(cr, b.rx, w);
    cairo_curve_to(cr, b.rx, w - rise, cx + back, -b.top, cx, -b.top);
    cairo_curve_to(cr, cx - front, -b.top, -b.rx, w - rise, -b.rx, w);
    cairo_curve_to(cr, -b.rx, w + (b.waist_y - b.bottom) * br, -b.rx * br, -b.bottom, 0, -b.bottom);
    cairo_curve_to(cr, b.rx * br, -b.bottom, b.rx, w + (b.waist_y - b.bottom) * br, b.rx, w);
    cairo_close_path(cr);
}

}  // namespace art
