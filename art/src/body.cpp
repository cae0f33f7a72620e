/*
 * Draws a posed creature with cairo, back to front: parts behind it, far foot, body, near foot,
 * face, arms, cake and parts in front. The origin is the ground point under the creature and y
 * grows downward, so heights above the ground are negative. Feet are drawn in plain ground space,
 * while the rest goes through enter_body_space and so leans and squashes with the body.
 * face_layout places the features for both draw_creature and anchors_of, and anchors_of repeats
 * the drawing transform in a matrix so that effects land on the drawn face.
 */
#include "body.hpp"

#include "cairo_handles.hpp"
#include "effects.hpp"
#include "shapes.hpp"

#include <algorithm>
#include <cmath>

namespace art {
namespace {

constexpr double kOutline = 4.0;
constexpr Color kEyeDark = hex(0x1f1a2e);
constexpr Color kWhite = hex(0xffffff);
constexpr Color kMouthInside = hex(0x6a2333);
constexpr Color kTongue = hex(0xff8fa0);
constexpr Color kBlush = hex(0xff7f9a);

// One foot; the far one goes behind the body, the near one in front of it so
// a stepping foot stays visible.
void draw_foot(cairo_t* cr, const Species& sp, const Pose& p, bool near) {
    // Feet tuck away as the body curls up: curl 0.5 leaves 1 - 0.6 = 0.4 of the size, and from a
    // curl of about 0.79 the foot is skipped altogether.
    const double shrink = 1.0 - std::clamp(p.curl * 1.2, 0.0, 1.0);
    if (shrink <= 0.05) {
        return;
    }
    const Foot& foot = near ? p.foot_near : p.foot_far;
    const FeetShape& f = sp.feet;
    // Feet are drawn outside body space, so the body's horizontal stretch is applied by hand to
    // the position alone. The foot moves out with the body but keeps its own width.
    const double x = (near ? f.near_x : f.far_x) * p.sx + foot.dx;
    const double ry = f.ry * shrink;
    // The centre sits one radius above the ground, less half a unit, so the sole stays at the same
    // height however far the foot has shrunk. Lift then raises it.
    const double y = -ry + 0.5 - foot.lift;
    Saved s(cr);
    // A lifted foot tips its toe down a little, as when it swings forward.
    cairo_translate(cr, x, y);
    // A negative angle turns the left end down, and left is the way the creature faces. The cap at
    // 14 limits the tilt to 0.28 radians on high steps.
    cairo_rotate(cr, -std::clamp(foot.lift, 0.0, 14.0) * 0.02);
    ellipse_path(cr, 0, 0, f.rx * shrink, ry);
    fill_outline(cr, near ? sp.pal.feet : mix(sp.pal.feet, sp.pal.shade, 0.35), sp.pal.outline, kOutline * 0.9);
}

void draw_body_blob(cairo_t* cr, const Species& sp) {
    body_path(cr, sp.shape);
    set_color(cr, sp.pal.body);
    cairo_fill_preserve(cr);
    {
        // The clip and the even-odd rule set below last until this scope ends, and neither may
        // leak into later drawing.
        Saved s(cr);
        cairo_clip_preserve(cr);
        // The clip already holds the body shape. Left in the path, it would be counted in the
        // even-odd fill that follows.
        cairo_new_path(cr);
        const BodyShape& b = sp.shape;
        const double h = b.top - b.bottom;
        // Shade on the back and underside, a soft highlight on the crown.
        ellipse_path(cr, -b.rx * 0.28, -b.bottom - h * 0.56, b.rx * 1.05, h * 0.55);
        // With the even-odd rule, a rectangle around the ellipse fills everything except the
        // ellipse, and the clip trims that to the body. The ellipse reaches from -1.33 to 0.77 of
        // rx, so the shade shows on the right side, beyond 0.77 rx, and in the lower corners.
        cairo_rectangle(cr, -b.rx * 2, -b.top * 2, b.rx * 4, b.top * 3);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        set_color(cr, sp.pal.shade);
        cairo_fill(cr);
        // Uses the same 0.8 of crown_x as the face centre, so highlight and face shift together
        // when the crown is off centre.
        ellipse_path(cr, b.crown_x * 0.8 - b.rx * 0.32, -b.top + h * 0.17, b.rx * 0.36, h * 0.09);
        set_color(cr, with_alpha(sp.pal.light, 0.75));
        cairo_fill(cr);
        // Belly.
        ellipse_path(cr, -b.rx * 0.18, -b.bottom - h * 0.22, b.rx * 0.6, h * 0.27);
        set_color(cr, sp.pal.belly);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, kOutline);
    set_color(cr, sp.pal.outline);
    cairo_stroke(cr);
}

// Keeps eyes and mouth round when the body is squashed hard.
void face_scale(cairo_t* cr, const Pose& p) { cairo_scale(cr, 1.0 / std::sqrt(p.sx), 1.0 / std::sqrt(p.sy)); }

// Two white dots, a large one up and left and a small one down and right, placed around the gaze
// point so they travel with the iris. For rx 12.5 the radii are 5.25 and 2.5, multiplied by big.
void eye_shine(cairo_t* cr, double x, double y, double rx, double ry, double big) {
    cairo_arc(cr, x - rx * 0.28, y - ry * 0.38, rx * 0.42 * big, 0, 2 * kPi);
    set_color(cr, kWhite);
    cairo_fill(cr);
    cairo_arc(cr, x + rx * 0.34, y + ry * 0.36, rx * 0.2 * big, 0, 2 * kPi);
    cairo_fill(cr);
}

// Draws one eye around its own centre, with the far eye a little narrower than the near one. Open,
// teary and half-shut eyes let the eyeball drift by 0.3 of the look while the iris takes all of
// it: a look_x of 5 moves the ball 1.5 and the iris 5.
void draw_eye(cairo_t* cr, const Species& sp, const Pose& p, double x, double y, bool near) {
    Saved s(cr);
    cairo_translate(cr, x, y);
    // Body space is already scaled by sx and sy, and dividing by the square roots leaves half the
    // effect: an sx of 1.44 widens the eye by 1.2. Both scales must be above zero.
    face_scale(cr, p);
    const double rx = near ? 12.5 : 11.0;
    const double ry = 15.5;
    const double lx = p.look_x, ly = p.look_y;
    switch (p.eyes) {
    case Eyes::Open:
    case Eyes::Teary: {
        ellipse_path(cr, lx * 0.3, ly * 0.3, rx, ry);
        set_color(cr, kEyeDark);
        cairo_fill(cr);
        {
            // Keeps the iris inside the eyeball when the look pushes it to the side. The scope
            // ends before the shine, which is therefore not cut.
            Saved c(cr);
            ellipse_path(cr, lx * 0.3, ly * 0.3, rx, ry);
            cairo_clip(cr);
            ellipse_path(cr, lx, ly + ry * 0.45, rx * 0.8, ry * 0.55);
            set_color(cr, sp.pal.iris);
            cairo_fill(cr);
        }
        const bool teary = p.eyes == Eyes::Teary;
        eye_shine(cr, lx, ly, rx, ry, teary ? 1.25 : 1.0);
        if (teary) {
            // A pale water line along the lower edge of the eye, drawn last so it lies over the
            // iris.
            cairo_move_to(cr, -rx * 0.9, ry * 0.55);
            cairo_curve_to(cr, -rx * 0.4, ry * 1.05, rx * 0.4, ry * 1.05, rx * 0.9, ry * 0.55);
            stroke_round(cr, hex(0x9fe3ff), 3.0);
        }
        break;
    }
    case Eyes::Wide: {
        ellipse_path(cr, 0, 0, rx * 1.18, ry * 1.15);
        fill_outline(cr, kWhite, kEyeDark, 2.6);
        // The pupil follows the full look with no clip. In the near eye the white is 14.75 wide
        // from the centre and the pupil 6.25, so a sideways look of up to about 8.5 keeps it
        // inside.
        cairo_arc(cr, lx, ly, rx * 0.5, 0, 2 * kPi);
        set_color(cr, kEyeDark);
        cairo_fill(cr);
        cairo_arc(cr, lx - 1.5, ly - 2, 1.8, 0, 2 * kPi);
        set_color(cr, kWhite);
        cairo_fill(cr);
        break;
    }
    case Eyes::Half: {
        // Sleepy: a heavy lid sagging over the top half.
        auto lid = [&] {
            cairo_move_to(cr, -rx * 1.1, -ry * 0.2);
            cairo_curve_to(cr, -rx * 0.5, ry * 0.22, rx * 0.5, ry * 0.22, rx * 1.1, -ry * 0.2);
        };
        {
            Saved c(cr);
            lid();
            // Closes the lid curve into a region reaching well below the eye, so what is drawn
            // next shows only under the lid.
            cairo_line_to(cr, rx * 1.1, ry * 2);
            cairo_line_to(cr, -rx * 1.1, ry * 2);
            cairo_close_path(cr);
            cairo_clip(cr);
            ellipse_path(cr, lx * 0.3, ly * 0.3, rx, ry);
            set_color(cr, kEyeDark);
            cairo_fill(cr);
            ellipse_path(cr, lx, ly + ry * 0.45, rx * 0.8, ry * 0.55);
            set_color(cr, sp.pal.iris);
            cairo_fill(cr);
            cairo_arc(cr, rx * 0.3, ry * 0.35, rx * 0.18, 0, 2 * kPi);
            set_color(cr, kWhite);
            cairo_fill(cr);
        }
        // The clip consumed the first curve, so it is traced again. Stroking after the clip has
        // ended keeps the line's full thickness; inside it, the upper half would be cut away.
        lid();
        stroke_round(cr, kEyeDark, 3.6);
        break;
    }
    case Eyes::Closed:
        cairo_move_to(cr, -rx, ry * 0.05);
        cairo_curve_to(cr, -rx * 0.5, ry * 0.6, rx * 0.5, ry * 0.6, rx, ry * 0.05);
        stroke_round(cr, kEyeDark, 3.6);
        break;
    case Eyes::Happy:
        cairo_move_to(cr, -rx, ry * 0.3);
        cairo_curve_to(cr, -rx * 0.6, -ry * 0.6, rx * 0.6, -ry * 0.6, rx, ry * 0.3);
        stroke_round(cr, kEyeDark, 4.0);
        break;
    case Eyes::Squint: {
        // ">" for the near eye, "<" for the far one: screwed shut toward the nose.
        const double d = near ? 1 : -1;
        cairo_move_to(cr, -rx * 0.8 * d, -ry * 0.55);
        cairo_line_to(cr, rx * 0.75 * d, 0);
        cairo_line_to(cr, -rx * 0.8 * d, ry * 0.55);
        stroke_round(cr, kEyeDark, 4.0);
        break;
    }
    case Eyes::Heart:
        heart_path(cr, 0, 0, rx * 1.05);
        fill_outline(cr, hex(0xff4f7b), hex(0x7a1530), 2.4);
        cairo_arc(cr, -rx * 0.45, -ry * 0.3, 2.4, 0, 2 * kPi);
        set_color(cr, kWhite);
        cairo_fill(cr);
        break;
    }
}

// Brows sit 21 above the eye centres in body space without face_scale, so they take the body's
// full squash, unlike the eyes.
void draw_brows(cairo_t* cr, const Pose& p, const FaceLayout& f) {
    if (p.brows == Brows::None) {
        return;
    }
    const double xs[2] = {f.eye_near_x, f.eye_far_x};
    for (int i = 0; i < 2; ++i) {
        // +1 points from the near eye toward the far one (toward the face's middle).
        const double inward = (i == 0) ? 1 : -1;
        const double x = xs[i];
        const double y = f.eye_y - 21;
        // Offsets for the inner and outer brow ends. Since y grows downward, Worried lifts the
        // inner end by 5 and drops the outer by 3, and Angry does the reverse.
        double in_dy = 0, out_dy = 0;
        switch (p.brows) {
        case Brows::Worried: in_dy = -5; out_dy = 3; break;
        case Brows::Angry: in_dy = 5; out_dy = -4; break;
        case Brows::Raised: break;
        case Brows::None: break;
        }
        if (p.brows == Brows::Raised) {
            // High soft arches.
            cairo_move_to(cr, x - 8, y - 2);
            cairo_curve_to(cr, x - 4, y - 8, x + 4, y - 8, x + 8, y - 2);
        } else {
            // The near brow runs left to right and the far one right to left, so one pair of
            // offsets gives mirrored slopes.
            cairo_move_to(cr, x - 8 * inward, y + out_dy);
            cairo_line_to(cr, x + 8 * inward, y + in_dy);
        }
        stroke_round(cr, kEyeDark, 3.4);
    }
}

void open_mouth(cairo_t* cr, double rx, double ry, bool tongue) {
    ellipse_path(cr, 0, 0, rx, ry);
    set_color(cr, kMouthInside);
    cairo_fill_preserve(cr);
    if (tongue) {
        Saved c(cr);
        cairo_clip_preserve(cr);
        cairo_new_path(cr);
        // The tongue hangs past the mouth's lower edge and relies on the clip. For a yawn with ry
        // 13 it spans 3.25 to 16.25, and the part beyond 13 is cut off.
        ellipse_path(cr, 0, ry * 0.75, rx * 0.8, ry * 0.5);
        set_color(cr, kTongue);
        cairo_fill(cr);
    }
    cairo_set_line_width(cr, 2.6);
    set_color(cr, kEyeDark);
    cairo_stroke(cr);
}

// Mouth shapes use fixed coordinates around the mouth point, softened by face_scale like the eyes.
void draw_mouth(cairo_t* cr, const Species& sp, const Pose& p, double x, double y) {
    Saved s(cr);
    cairo_translate(cr, x, y);
    face_scale(cr, p);
    switch (p.mouth) {
    case Mouth::Smile:
        // Cat joins two small arcs at the centre. Other styles share one plain arc, to which Fang
        // adds a tooth.
        if (sp.smile == SmileStyle::Cat) {
            cairo_move_to(cr, -9, -1);
            cairo_curve_to(cr, -8, 4, -2, 4, 0, -1);
            cairo_curve_to(cr, 2, 4, 8, 4, 9, -1);
        } else {
            cairo_move_to(cr, -8, -1);
            cairo_curve_to(cr, -4, 6, 4, 6, 8, -1);
        }
        stroke_round(cr, kEyeDark, 3.0);
        // Drawn after the lip line so that the white tooth covers it.
        if (sp.smile == SmileStyle::Fang) {
            cairo_move_to(cr, 2, 2.4);
            cairo_line_to(cr, 4.5, 7.5);
            cairo_line_to(cr, 6.4, 1.6);
            cairo_close_path(cr);
            fill_outline(cr, kWhite, kEyeDark, 1.4);
        }
        break;
    case Mouth::Grin:
        cairo_move_to(cr, -10, -2);
        cairo_curve_to(cr, -9, 13, 9, 13, 10, -2);
        cairo_close_path(cr);
        set_color(cr, kMouthInside);
        cairo_fill_preserve(cr);
        {
            Saved c(cr);
            cairo_clip_preserve(cr);
            cairo_new_path(cr);
            // The tongue spans y 5 to 15 while the mouth's curve bottoms out at 9.25, so the clip
            // leaves the upper part of it showing.
            ellipse_path(cr, 0, 10, 7, 5);
            set_color(cr, kTongue);
            cairo_fill(cr);
        }
        cairo_set_line_width(cr, 2.6);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        set_color(cr, kEyeDark);
        cairo_stroke(cr);
        break;
    case Mouth::O: open_mouth(cr, 4.5, 5.5, false); break;
    case Mouth::BigO: open_mouth(cr, 7, 9.5, false); break;
    case Mouth::Yawn: open_mouth(cr, 9, 13, true); break;
    case Mouth::Bite: open_mouth(cr, 8, 8, true); break;
    case Mouth::Frown:
        cairo_move_to(cr, -8, 4);
        cairo_curve_to(cr, -4, -3, 4, -3, 8, 4);
        stroke_round(cr, kEyeDark, 3.0);
        break;
    case Mouth::Wavy:
        cairo_move_to(cr, -10, 2);
        cairo_curve_to(cr, -7, -3, -4, -3, -2, 1);
        cairo_curve_to(cr, 0, 5, 4, 5, 6, 1);
        cairo_curve_to(cr, 7, -1, 9, -1, 10, 1);
        stroke_round(cr, kEyeDark, 2.8);
        break;
    case Mouth::Flat:
        cairo_move_to(cr, -6, 1);
        cairo_line_to(cr, 6, 1);
        stroke_round(cr, kEyeDark, 3.0);
        break;
    case Mouth::Chew:
        cairo_move_to(cr, -7, 1);
        cairo_curve_to(cr, -4, -3, -1, -3, 0, 1);
        cairo_curve_to(cr, 1, 5, 4, 5, 7, 1);
        stroke_round(cr, kEyeDark, 3.0);
        break;
    case Mouth::Grit:
        rounded_rect_path(cr, -9, -4, 18, 9, 3.5);
        fill_outline(cr, kWhite, kEyeDark, 2.4);
        // Tooth lines: one across the middle of the box, which runs from -4 to 5, and two upright.
        // Separate moves let a single stroke draw all three.
        cairo_move_to(cr, -8, 0.5);
        cairo_line_to(cr, 8, 0.5);
        cairo_move_to(cr, -3, -3.5);
        cairo_line_to(cr, -3, 4.5);
        cairo_move_to(cr, 3, -3.5);
        cairo_line_to(cr, 3, 4.5);
        stroke_round(cr, kEyeDark, 1.4);
        break;
    case Mouth::Lick:
        cairo_move_to(cr, -8, -1);
        cairo_curve_to(cr, -4, 6, 4, 6, 8, -1);
        stroke_round(cr, kEyeDark, 3.0);
        // Painted over the finished lip line, so the tongue appears to come out of the mouth.
        ellipse_path(cr, -5, 5, 4, 4.5);
        fill_outline(cr, kTongue, kEyeDark, 2.0);
        break;
    }
}

void draw_blush(cairo_t* cr, const Pose& p, const FaceLayout& f) {
    if (p.blush <= 0) {
        return;
    }
    // Blush doubles as the opacity, held to 0.9 so the body colour still shows through.
    set_color(cr, with_alpha(kBlush, std::min(p.blush, 0.9)));
    ellipse_path(cr, f.eye_near_x - 15, f.eye_y + 16, 8, 5);
    cairo_fill(cr);
    ellipse_path(cr, f.eye_far_x + 14, f.eye_y + 16, 6.5, 4.5);
    cairo_fill(cr);
}

// An angle of 0 hangs straight down and a quarter turn points straight out. The side of 1 or -1
// mirrors the swing, so a positive angle up to a half turn moves either arm away from the body.
void draw_arm(cairo_t* cr, const Species& sp, double sx, double sy, double angle, double side, double length) {
    if (length < 4) {
        return;
    }
    const double hx = sx + side * std::sin(angle) * length;
    const double hy = sy + std::cos(angle) * length;
    cairo_move_to(cr, sx, sy);
    cairo_line_to(cr, hx, hy);
    tube(cr, sp.pal.body, sp.pal.outline, 15, kOutline * 0.5);
    // Hand tip a touch lighter, like a paw.
    cairo_arc(cr, hx, hy, 5.5, 0, 2 * kPi);
    set_color(cr, mix(sp.pal.body, sp.pal.belly, 0.35));
    cairo_fill(cr);
}

}  // namespace

// Heights are shares of the body between bottom and top. With bottom 0 and top 100, the eyes lie
// at -58, the mouth at -40 and the shoulders at -33.
FaceLayout face_layout(const BodyShape& b) {
    const double h = b.top - b.bottom;
    // The face keeps its size on narrow and wide bodies alike and follows the crown.
    const double span = std::clamp(b.rx, 46.0, 58.0);
    const double centre = b.crown_x * 0.8;
    FaceLayout f{};
    f.eye_y = -(b.bottom + h * 0.58);
    // The face is set left of centre, as if turned that way. For a span of 50 and a centred crown
    // the eyes are at -27.5 and 5 and the mouth at -12.5, close to midway between them.
    f.eye_near_x = centre - span * 0.55;
    f.eye_far_x = centre + span * 0.1;
    f.mouth_x = centre - span * 0.25;
    f.mouth_y = f.eye_y + 18;
    f.shoulder_y = -(b.bottom + h * 0.33);
    return f;
}

// Cairo applies the last transform to points first, so the body is squashed, then leaned, then
// raised. Leaning before the squash would skew it. The change stays on the context, so callers
// wrap it in a Saved.
void enter_body_space(cairo_t* cr, const Pose& p) {
    cairo_translate(cr, 0, -std::round(p.bob));
    cairo_rotate(cr, p.lean);
    cairo_scale(cr, p.sx, p.sy);
}

// Rebuilds the transform of draw_creature followed by enter_body_space, with the same steps, order
// and rounding. A change to either must be repeated here, or effects drift off the creature.
Anchors anchors_of(const Species& sp, const Pose& p) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, std::round(p.dx), -std::round(p.lift));
    cairo_matrix_translate(&m, 0, -std::round(p.bob));
    cairo_matrix_rotate(&m, p.lean);
    cairo_matrix_scale(&m, p.sx, p.sy);
    const FaceLayout f = face_layout(sp.shape);
    // The matrix call overwrites its arguments, so the outputs are first loaded with the
    // body-space point.
    auto at = [&m](double x, double y, double& ox, double& oy) {
        ox = x;
        oy = y;
        cairo_matrix_transform_point(&m, &ox, &oy);
    };
    Anchors a{};
    at(sp.shape.crown_x - sp.shape.rx * 0.15, -sp.shape.top, a.head_x, a.head_y);
    at(0, -(sp.shape.top + sp.shape.bottom) / 2, a.centre_x, a.centre_y);
    at(f.eye_near_x, f.eye_y, a.eye_near_x, a.eye_near_y);
    at(f.eye_far_x, f.eye_y, a.eye_far_x, a.eye_far_y);
    at(f.mouth_x, f.mouth_y, a.mouth_x, a.mouth_y);
    return a;
}

// The order of calls is the stacking order. Three separate body-space scopes leave room for the
// feet between them, because feet must not lean, squash or bob with the body.
void draw_creature(cairo_t* cr, const Species& sp, const Pose& p) {
    Saved whole(cr);
    // Whole pixels only: a frame that merely moves then repeats its neighbour's
    // pixels, which keeps the sheets small.
    cairo_translate(cr, std::round(p.dx), -std::round(p.lift));
    const FaceLayout f = face_layout(sp.shape);

    {
        Saved s(cr);
        enter_body_space(cr, p);
        // Called without a test, so a species has to supply it, whereas on_body and in_front may
        // be null.
        sp.behind(cr, sp, p);
    }
    if (!sp.feet.far_in_front) {
        draw_foot(cr, sp, p, false);
    }
    {
        Saved s(cr);
        enter_body_space(cr, p);
        draw_body_blob(cr, sp);
        if (sp.on_body != nullptr) {
            sp.on_body(cr, sp, p);
        }
    }
    // Some species show the far foot before the body. It still comes ahead of the near foot, which
    // overlaps it.
    if (sp.feet.far_in_front) {
        draw_foot(cr, sp, p, false);
    }
    draw_foot(cr, sp, p, true);

    // This scope runs to the end of the function, so face, arms, cake and in_front all share body
    // space. It is declared after whole and is therefore restored first.
    Saved s(cr);
    enter_body_space(cr, p);
    draw_blush(cr, p, f);
    // Far eye first, so the near one lies on top if they touch.
    draw_eye(cr, sp, p, f.eye_far_x, f.eye_y, false);
    draw_eye(cr, sp, p, f.eye_near_x, f.eye_y, true);
    draw_brows(cr, p, f);
    draw_mouth(cr, sp, p, f.mouth_x, f.mouth_y);

    // Curling up pulls the arms in, from 22 at rest through 13.2 at half curl to 4.4 at full curl.
    const double arm_len = 22 * (1.0 - std::clamp(p.curl, 0.0, 1.0) * 0.8);
    // Arms hang under the head, wherever a long body puts it.
    const double arm_centre = sp.shape.crown_x * 0.6;
    // Shoulders sit 9 inside the body's side, and at most 47 from the arm centre on wide bodies.
    const double shoulder_x = std::min(sp.shape.rx, 56.0) - 9;
    draw_arm(cr, sp, arm_centre + shoulder_x, f.shoulder_y, p.arm_far, 1, arm_len);
    draw_arm(cr, sp, arm_centre - shoulder_x, f.shoulder_y, p.arm_near, -1, arm_len);
    // A negative value means no cake; from 0 up it is the eating stage given to draw_cake.
    if (p.cake >= 0) {
        // Held up on the near paw, in front of the mouth.
        Saved c(cr);
        cairo_translate(cr, f.mouth_x - 30 + p.cake_x, f.mouth_y + 12);
        cairo_scale(cr, 1.35, 1.35);
        draw_cake(cr, 0, 0, p.cake);
    }
    // Last of all, so these parts cover the face, arms and cake.
    if (sp.in_front != nullptr) {
        sp.in_front(cr, sp, p);
    }
}

}  // namespace art
