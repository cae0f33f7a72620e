/*
 * Produces the pose for each cell of the sprite sheets, in reading order, as plain data with no
 * drawing. Sleep, emotions, eating, jumping, waving and thinking come from hand-set tables, while
 * idle is expanded from a small table and the walk is calculated from a gait's stride. sheet_poses
 * picks the source by sheet name and lays the frames out row by row, so a frame's index decides
 * its cell. The grid sizes that sheet_kinds reports and the number of poses returned are kept in
 * separate places and have to agree.
 */
#include "sheets.hpp"

#include "shapes.hpp"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace art {
namespace {

using E = Eyes;
using M = Mouth;
using B = Brows;
using F = Effect;

// Columns times rows must equal the number of cells sheet_poses returns for that name: 8 × 4 = 32,
// 8 × 2 = 16, 8 × 6 = 48 and 6 × 1 = 6. A new sheet needs an entry here and a branch there.
constexpr std::array<SheetKind, 4> kSheets{{{"basics", 8, 4}, {"sleep", 8, 2}, {"emotions", 8, 6}, {"eat", 6, 1}}};

// Idle: a slow breath (the body rises over planted feet on 1–4), ears and
// tail drifting, one blink. Whole-pixel moves only: see draw_creature.
struct IdleRow {
    double breath;  // body lift, px
    double sway;
    Eyes eyes;
    double look_x;
};
// The gaze drifts to -2 and jumps back to 0 on frame 5, the one with closed eyes, so the blink
// hides the jump. Frame 7 ends with breath 0 and a small sway, close to frame 0, which keeps the
// loop from jerking. Breath holds whole numbers because it goes straight into the pose's bob.
constexpr std::array<IdleRow, 8> kIdle{{
    {0, 0.0, E::Open, 0},
    {1, 0.3, E::Open, 0},
    {2, 0.6, E::Open, -1},
    {2, 0.7, E::Open, -2},
    {1, 0.4, E::Open, -2},
    {0, 0.0, E::Closed, 0},
    {0, -0.4, E::Open, 0},
    {0, -0.3, E::Open, 0},
}};

// Takes i from 0 to 7, unchecked; fields it does not set keep Pose's own defaults. Frame 2 has
// breath 2, so the body is lifted 2 px and both arms open to 0.35 + 0.05 × 2 = 0.45.
Pose idle(int i) {
    const IdleRow& r = kIdle[i];
    Pose p;
    p.bob = r.breath;
    p.arm_near = p.arm_far = 0.35 + 0.05 * r.breath;
    p.sway = r.sway;
    p.eyes = r.eyes;
    p.look_x = r.look_x;
    return p;
}

// Walk toward the left, two steps a loop: contact, down, passing, up, then the
// same on the other foot. Each creature moves in its own way (see kStrides);
// ears, tails and fins follow the body a beat later. Every value is periodic
// over the eight frames, so the loop has no seam.
struct Stride {
    double reach;      // how far a foot lands ahead of (and leaves behind) the body, px
    double step;       // height of the swinging foot, px
    double rise, dip;  // body above rest at the up position, below it at the down position
    double squash;     // squash at the down position, stretch at the up position
    double lean;       // into the walk (negative leans toward the face)
    // Follows one sine over all eight frames, so the body tips one way on one step and the other
    // way on the next.
    double rock;       // side-to-side rocking over the loop, radians
    double arms;       // arm swing, radians
    double trail;      // secondary motion of loose parts
    double flap;       // wing beat, once a step
    double stand;      // body carried higher on its legs than at rest, px
};

// Tunes one walk per gait. The values fill Stride by position, and since they all go into doubles,
// a field inserted in the middle of the struct would shift the later numbers without a compile
// error. A zero switches that part of the motion off: FlapStep alone beats its wings, Paddle alone
// is carried higher, and Paddle and Stomp alone rock.
constexpr Stride stride_of(Gait g) {
    switch (g) {
    case Gait::Trot: return {17, 13, 4, 2, 0.03, -0.13, 0.0, 0.5, 0.9, 0, 0};
    case Gait::Bounce: return {11, 10, 7, 3, 0.07, -0.08, 0.0, 0.35, 1.0, 0, 0};
    case Gait::Paddle: return {15, 9, 3, 2, 0.02, -0.1, 0.05, 0.6, 1.0, 0, 5};
    case Gait::Stomp: return {14, 9, 3, 4, 0.05, -0.1, 0.07, 0.55, 0.8, 0, 0};
    case Gait::FlapStep: return {14, 12, 8, 3, 0.06, -0.1, 0.0, 0.4, 0.8, 1, 0};
    }
    // Reached when g matches no case; the zeros give a walk without movement. With no default
    // label, a compiler that warns about unhandled enumerators can point out a new gait.
    return {};
}

// One foot over the loop, starting at its contact: heel down ahead, carried
// back under the body while planted, then lifted and swung forward again.
Foot foot_at(int i, const Stride& s) {
    // Pairs of x and height, scaled by reach and step. Negative x is ahead, since the creature
    // walks left. Entries 0 to 3 stay at height 0 and move back at a nearly even rate; 4 to 7 lift
    // the foot and bring it forward again. For Trot, entry 5 gives 0.5 × 17 = 8.5 px behind and
    // 0.7 × 13 = 9.1 px up.
    constexpr std::array<std::array<double, 2>, 8> kPath{{
        {-1.0, 0}, {-0.55, 0}, {0.0, 0}, {0.55, 0}, {1.0, 0.15}, {0.5, 0.7}, {-0.15, 1.0}, {-0.75, 0.6},
    }};
    // Wraps i into 0 to 7: for the far foot, walk's frame 6 asks for 10 and gets entry 2. The
    // extra + 8 covers negative values, as % keeps the sign of its left operand.
    const auto& at = kPath[((i % 8) + 8) % 8];
    return {at[0] * s.reach, at[1] * s.step};
}

// Body height at each position of a step: contact, down, passing, up.
double bob_at(int i, const Stride& s) {
    // Passing already has 0.6 of the rise, so the body climbs over two frames: Trot goes 0, -2,
    // 2.4, 4.
    const std::array<double, 4> k{0, -s.dip, s.rise * 0.6, s.rise};
    // The + 4 matters here: walk also asks for i - 1, and on frame 0 that turns -1 into 3, the up
    // position that ends the previous step.
    return k[((i % 4) + 4) % 4];
}

// Builds frame i, 0 to 7, on two clocks: turn makes one full circle over the loop, and at counts
// the four positions within a step. Body height, squash and wings use the step clock and so repeat
// twice a loop; rocking, arms and tail use turn and repeat once. A new term has to fit one of
// these periods, or the jump from frame 7 to frame 0 will show.
Pose walk(int i, Gait gait) {
    const Stride s = stride_of(gait);
    const double turn = 2 * kPi * i / 8;
    const int at = i % 4;
    Pose p;
    p.foot_near = foot_at(i, s);
    // Half a loop apart: when the near foot lands on frame 0, the far one is at entry 4, just
    // leaving the ground behind.
    p.foot_far = foot_at(i + 4, s);
    // Rounded after the sum, to keep body moves on whole pixels: Paddle on frame 2 has 5 + 3 × 0.6
    // = 6.8, which becomes 7.
    p.bob = std::round(s.stand + bob_at(i, s));
    // Wide and low on the down frame, tall and narrow on the up frame, neutral on the other two.
    // Stomp gives sx 1.05 and sy 0.94 going down, then 0.97 and 1.036 going up.
    const double squash = at == 1 ? s.squash : at == 3 ? -s.squash * 0.6 : 0;
    p.sx = 1 + squash;
    p.sy = 1 - squash * 1.2;
    // The steady lean, a quarter more of it on the down frame, and the rocking add up. Trot does
    // not rock, so it has -0.1625 on frames 1 and 5 and -0.13 on the others.
    p.lean = s.lean + (at == 1 ? s.lean * 0.25 : 0) + s.rock * std::sin(turn);
    // The arm opposite the leading foot swings forward.
    p.arm_near = p.arm_far = 0.35 + s.arms * std::cos(turn - kPi);
    // A beat behind the body: the tail swings with the loop, loose tips lag its rise and fall.
    p.sway = s.trail * std::sin(turn - 2 * kPi * 1.5 / 8);
    // The rise since the frame before, taken from the unrounded heights so that rounding adds no
    // jitter. Ear and antenna drawing adds it to a y that grows downward, so tips hang back while
    // the body climbs. On frame 0 Trot has (0 - 4) × 0.9 = -3.6, and the tips float up as the body
    // drops.
    p.spring = (bob_at(i, s) - bob_at(i - 1, s)) * 0.9;
    // Gives 1, 0, -1, 0 over the four positions of a step, thus two beats a loop.
    p.flap = s.flap * std::cos(2 * kPi * at / 4);
    p.look_x = -3;
    return p;
}

// Jump with the burst of light at the top: crouch, take-off, rise, apex burst,
// fall, land, settle twice. Wings, where there are any, beat it along.
const std::array<Pose, 8> kJump{{
    {.sx = 1.13, .sy = 0.82, .look_y = -2, .mouth = M::Smile, .arm_near = 0.9, .arm_far = 0.9, .sway = -0.6, .flap = 0.8},
    {.lift = 14, .sx = 0.9, .sy = 1.12, .mouth = M::Grin, .arm_near = 2.5, .arm_far = 2.5, .sway = 0.9, .flap = -1},
    {.lift = 34, .sx = 0.95, .sy = 1.06, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.8, .arm_far = 2.8,
     .blush = 0.5, .sway = 1, .flap = 0.6, .effect = F::Burst, .phase = 0.1},
    {.lift = 44, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.2, .arm_far = 2.2, .blush = 0.65, .sway = 0.4, .flap = 1,
     .effect = F::Burst, .phase = 1},
    {.lift = 26, .sx = 0.96, .sy = 1.04, .mouth = M::Grin, .arm_near = 2.6, .arm_far = 2.6, .blush = 0.5,
     .sway = -0.5, .flap = 0.3, .effect = F::Sparkles, .phase = 0.8},
    {.sx = 1.15, .sy = 0.8, .eyes = E::Happy, .mouth = M::Smile, .arm_near = 1.3, .arm_far = 1.3, .sway = -1, .flap = 0.2,
     .effect = F::Sparkles, .phase = 0.2},
    {.sx = 0.97, .sy = 1.05, .mouth = M::Smile, .arm_near = 0.5, .arm_far = 0.5, .sway = 0.5, .flap = 0.2},
    {.sx = 1.01, .sy = 0.99, .arm_near = 0.38, .arm_far = 0.38, .sway = 0.1, .flap = 0},
}};

// Wave with the near paw (24–27), then the thinking pose (28).
const std::array<Pose, 5> kWaveThink{{
    {.look_x = -2, .mouth = M::Smile, .arm_near = 1.6, .blush = 0.45, .sway = 0.3},
    {.lean = -0.04, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.45, .blush = 0.55, .sway = 0.8},
    {.lean = 0.02, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 3.3, .blush = 0.55, .sway = -0.6},
    {.lean = -0.03, .look_x = -1, .look_y = -3, .mouth = M::Smile, .arm_near = 2.45, .blush = 0.45, .sway = 0.6},
    {.lean = 0.04, .look_x = 2, .look_y = -4, .brows = B::Raised, .mouth = M::Flat, .arm_near = -2.3,
     .blush = 0.25, .sway = 0.2, .effect = F::Thought, .phase = 1},
}};

// Yawn, then curl up (0–10, 10 held while asleep); wake, stretch, stand (11–15).
const std::array<Pose, 16> kSleep{{
    {.eyes = E::Half, .mouth = M::Flat, .arm_near = 0.3, .arm_far = 0.3, .blush = 0.2},
    {.sx = 0.99, .sy = 1.03, .eyes = E::Closed, .mouth = M::O, .arm_near = 1.0, .arm_far = 1.0, .blush = 0.2,
     .sway = 0.3},
    {.bob = 2, .sx = 0.95, .sy = 1.09, .eyes = E::Closed, .mouth = M::Yawn, .arm_near = 2.5, .arm_far = 2.5,
     .blush = 0.25, .sway = 0.8},
    {.sx = 0.98, .sy = 1.04, .eyes = E::Closed, .mouth = M::Yawn, .arm_near = 1.5, .arm_far = 1.5,
     .blush = 0.25, .sway = 0.4},
    {.lean = -0.06, .eyes = E::Half, .look_y = 2, .mouth = M::Flat, .arm_near = 0.25, .arm_far = 0.25,
     .blush = 0.2, .sway = -0.4},
    {.sx = 1.03, .sy = 0.95, .lean = 0.05, .eyes = E::Closed, .mouth = M::Flat, .arm_near = 0.2, .arm_far = 0.2,
     .blush = 0.2, .sway = -0.6, .curl = 0.15},
    {.sx = 1.08, .sy = 0.87, .lean = -0.02, .eyes = E::Closed, .mouth = M::Flat, .arm_near = 0.2,
     .arm_far = 0.2, .blush = 0.25, .sway = -0.7, .curl = 0.35},
    {.sx = 1.14, .sy = 0.78, .eyes = E::Closed, .mouth = M::Smile, .arm_near = 0.15, .arm_far = 0.15,
     .blush = 0.3, .sway = -0.8, .curl = 0.6},
    {.sx = 1.2, .sy = 0.72, .lean = -0.03, .eyes = E::Closed, .mouth = M::Smile, .arm_near = 0.1,
     .arm_far = 0.1, .blush = 0.35, .sway = -0.9, .curl = 0.85},
    {.sx = 1.2, .sy = 0.74, .lean = -0.03, .eyes = E::Closed, .mouth = M::Smile, .arm_near = 0.1,
     .arm_far = 0.1, .blush = 0.4, .sway = -1, .curl = 1},
    {.sx = 1.22, .sy = 0.71, .lean = -0.03, .eyes = E::Closed, .mouth = M::Smile, .arm_near = 0.1,
     .arm_far = 0.1, .blush = 0.45, .sway = -1, .curl = 1},
    {.sx = 1.18, .sy = 0.75, .eyes = E::Half, .mouth = M::Flat, .arm_near = 0.1, .arm_far = 0.1, .blush = 0.3,
     .sway = -0.6, .curl = 0.9},
    {.sx = 1.04, .sy = 0.94, .eyes = E::Closed, .mouth = M::O, .arm_near = 1.4, .arm_far = 1.4, .blush = 0.3,
     .sway = 0, .curl = 0.4},
    {.bob = 3, .sx = 0.92, .sy = 1.12, .eyes = E::Closed, .mouth = M::Yawn, .arm_near = 2.9, .arm_far = 2.9,
     .blush = 0.35, .sway = 1},
    {.sx = 1.04, .sy = 0.96, .eyes = E::Happy, .mouth = M::Smile, .arm_near = 0.8, .arm_far = 0.8,
     .blush = 0.45, .sway = 0.3},
    {.mouth = M::Smile, .arm_near = 0.35, .arm_far = 0.35, .blush = 0.4},
}};

// Six rows of eight, one mood each, and the position in the array is the cell: the surprised row
// begins at 16. Rows must stay full, since a missing pose would move the later ones up and leave a
// default pose at the end without a compile error. Designated initialisers have to follow Pose's
// declaration order. The phase carries an effect through its course: hearts step by 0.125 from 0
// to 0.875, so going back to 0 is one more even step, whereas sweat and steam end on 1.
const std::array<Pose, 48> kEmotions{{
    // Joy: happy hops, paws up, sparkles.
    {.sx = 1.08, .sy = 0.9, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.2, .arm_far = 2.2, .blush = 0.6,
     .sway = -0.6, .effect = F::Sparkles, .phase = 0},
    {.lift = 14, .sx = 0.95, .sy = 1.08, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.8, .arm_far = 2.8,
     .blush = 0.6, .sway = 0.6, .effect = F::Sparkles, .phase = 0.25},
    {.lift = 24, .sx = 0.97, .sy = 1.04, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.9, .arm_far = 2.9,
     .blush = 0.6, .sway = 1, .effect = F::Sparkles, .phase = 0.5},
    {.lift = 12, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.6, .arm_far = 2.6, .blush = 0.6,
     .sway = 0.2, .effect = F::Sparkles, .phase = 0.75},
    {.sx = 1.1, .sy = 0.88, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.0, .arm_far = 2.0, .blush = 0.65,
     .sway = -0.8, .effect = F::Sparkles, .phase = 1},
    {.lift = 14, .sx = 0.95, .sy = 1.08, .lean = -0.06, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.8,
     .arm_far = 2.5, .blush = 0.6, .sway = 0.5, .effect = F::Sparkles, .phase = 0.2},
    {.lift = 22, .sx = 0.97, .sy = 1.04, .lean = 0.06, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.5,
     .arm_far = 2.9, .blush = 0.6, .sway = 1, .effect = F::Sparkles, .phase = 0.55},
    {.lift = 10, .eyes = E::Happy, .mouth = M::Grin, .arm_near = 2.5, .arm_far = 2.5, .blush = 0.6, .sway = 0.3,
     .effect = F::Sparkles, .phase = 0.85},
    // Sad: slumping, tears running.
    {.sx = 1.03, .sy = 0.94, .eyes = E::Teary, .look_y = 1, .brows = B::Worried, .mouth = M::Frown,
     .arm_near = 0.15, .arm_far = 0.15, .blush = 0.2, .sway = -0.4},
    {.sx = 1.03, .sy = 0.94, .eyes = E::Teary, .look_y = 3, .brows = B::Worried,
     .mouth = M::Frown, .arm_near = 0.1, .arm_far = 0.1, .blush = 0.25, .sway = -0.8},
    {.sx = 1.03, .sy = 0.94, .eyes = E::Teary, .look_y = 3, .brows = B::Worried,
     .mouth = M::Wavy, .arm_near = 0.1, .arm_far = 0.1, .blush = 0.3, .sway = -0.9, .effect = F::Tears,
     .phase = 0.0},
    {.sx = 1.03, .sy = 0.94, .eyes = E::Teary, .look_y = 3, .brows = B::Worried,
     .mouth = M::Wavy, .arm_near = 0.1, .arm_far = 0.1, .blush = 0.3, .sway = -1, .effect = F::Tears,
     .phase = 0.25},
    {.bob = -1, .sx = 1.03, .sy = 0.94, .eyes = E::Closed, .brows = B::Worried, .mouth = M::Frown,
     .arm_near = 0.2, .arm_far = 0.2, .blush = 0.35, .sway = -1, .effect = F::Tears, .phase = 0.45},
    {.bob = 1, .sx = 1.03, .sy = 0.94, .eyes = E::Teary, .look_y = 3, .brows = B::Worried, .mouth = M::Wavy,
     .arm_near = 0.1, .arm_far = 0.1, .blush = 0.35, .sway = -0.8, .effect = F::Tears, .phase = 0.65},
    {.bob = -1, .sx = 1.03, .sy = 0.94, .eyes = E::Closed, .brows = B::Worried, .mouth = M::Frown,
     .arm_near = 0.2, .arm_far = 0.2, .blush = 0.35, .sway = -1, .effect = F::Tears, .phase = 0.85},
    {.bob = 1, .sx = 1.03, .sy = 0.94, .eyes = E::Teary, .look_y = 3, .brows = B::Worried, .mouth = M::Wavy,
     .arm_near = 0.1, .arm_far = 0.1, .blush = 0.35, .sway = -0.8, .effect = F::Tears, .phase = 0.05},
    // Surprised: startled hop, wide eyes, "!".
    {.sx = 0.98, .sy = 1.04, .eyes = E::Wide, .brows = B::Raised, .mouth = M::O, .arm_near = 0.6,
     .arm_far = 0.6, .blush = 0.2, .sway = 0.4, .effect = F::Shock, .phase = 0},
    {.lift = 12, .sx = 0.93, .sy = 1.1, .eyes = E::Wide, .brows = B::Raised, .mouth = M::BigO,
     .arm_near = 1.9, .arm_far = 1.9, .blush = 0.2, .sway = 1, .effect = F::Shock, .phase = 0.5},
    {.lift = 16, .sx = 0.94, .sy = 1.08, .eyes = E::Wide, .brows = B::Raised, .mouth = M::BigO,
     .arm_near = 2.2, .arm_far = 2.2, .blush = 0.2, .sway = 1, .effect = F::Shock, .phase = 1},
    {.lift = 6, .eyes = E::Wide, .brows = B::Raised, .mouth = M::BigO, .arm_near = 1.7, .arm_far = 1.7,
     .blush = 0.2, .sway = 0.4, .effect = F::Shock, .phase = 1},
    {.sx = 1.07, .sy = 0.91, .eyes = E::Wide, .brows = B::Raised, .mouth = M::BigO, .arm_near = 1.1,
     .arm_far = 1.1, .blush = 0.2, .sway = -0.6, .effect = F::Shock, .phase = 0.9},
    {.eyes = E::Wide, .look_x = -2, .brows = B::Raised, .mouth = M::O, .arm_near = 0.8, .arm_far = 0.8,
     .blush = 0.25, .sway = 0, .effect = F::Shock, .phase = 0.7},
    {.look_x = -2, .brows = B::Raised, .mouth = M::O, .arm_near = 0.5, .arm_far = 0.5, .blush = 0.3,
     .sway = 0.2},
    {.mouth = M::Smile, .arm_near = 0.4, .arm_far = 0.4, .blush = 0.35, .sway = 0},
    // Worried: fidgeting, glancing about, paws together, a bead of sweat.
    {.dx = -2, .look_x = -3, .brows = B::Worried, .mouth = M::Wavy, .arm_near = -0.9, .arm_far = -0.9,
     .blush = 0.2, .sway = -0.3, .effect = F::Sweat, .phase = 0},
    {.dx = -1, .look_x = -1, .brows = B::Worried, .mouth = M::Wavy, .arm_near = -0.8, .arm_far = -1.0,
     .foot_near = {0, 3}, .blush = 0.2, .sway = 0, .effect = F::Sweat, .phase = 0.15},
    {.dx = 2, .look_x = 3, .brows = B::Worried, .mouth = M::Wavy, .arm_near = -1.0, .arm_far = -0.8,
     .blush = 0.2, .sway = 0.4, .effect = F::Sweat, .phase = 0.3},
    {.dx = 3, .look_x = 3, .brows = B::Worried, .mouth = M::Frown, .arm_near = -0.9, .arm_far = -0.9,
     .foot_far = {0, 3}, .blush = 0.2, .sway = 0.6, .effect = F::Sweat, .phase = 0.45},
    {.dx = 1, .look_y = 1, .brows = B::Worried, .mouth = M::Wavy, .arm_near = -0.8, .arm_far = -1.0,
     .blush = 0.2, .sway = 0.2, .effect = F::Sweat, .phase = 0.6},
    {.dx = -2, .look_x = -3, .brows = B::Worried, .mouth = M::Wavy, .arm_near = -1.0, .arm_far = -0.8,
     .foot_near = {0, 3}, .blush = 0.2, .sway = -0.4, .effect = F::Sweat, .phase = 0.75},
    {.dx = -3, .eyes = E::Closed, .brows = B::Worried, .mouth = M::Frown, .arm_near = -0.9,
     .arm_far = -0.9, .blush = 0.2, .sway = -0.6, .effect = F::Sweat, .phase = 0.9},
    {.dx = -1, .look_x = -1, .brows = B::Worried, .mouth = M::Wavy, .arm_near = -0.8, .arm_far = -1.0,
     .blush = 0.2, .sway = -0.2, .effect = F::Sweat, .phase = 1},
    // Affection: hugging itself, swaying, hearts floating up.
    {.dx = -2, .eyes = E::Happy, .mouth = M::Smile, .arm_near = -1.1, .arm_far = -1.1, .blush = 0.8,
     .sway = -0.4, .effect = F::Hearts, .phase = 0},
    {.dx = -1, .eyes = E::Happy, .mouth = M::Smile, .arm_near = -1.1, .arm_far = -1.1, .blush = 0.8,
     .sway = -0.1, .effect = F::Hearts, .phase = 0.125},
    {.dx = 1, .eyes = E::Heart, .mouth = M::Grin, .arm_near = -1.2, .arm_far = -1.2, .blush = 0.85,
     .sway = 0.3, .effect = F::Hearts, .phase = 0.25},
    {.dx = 2, .eyes = E::Heart, .mouth = M::Grin, .arm_near = -1.2, .arm_far = -1.2, .blush = 0.85,
     .sway = 0.5, .effect = F::Hearts, .phase = 0.375},
    {.dx = 1, .eyes = E::Heart, .mouth = M::Grin, .arm_near = -1.2, .arm_far = -1.2, .blush = 0.85,
     .sway = 0.3, .effect = F::Hearts, .phase = 0.5},
    {.dx = -1, .eyes = E::Happy, .mouth = M::Smile, .arm_near = -1.1, .arm_far = -1.1, .blush = 0.8,
     .sway = -0.1, .effect = F::Hearts, .phase = 0.625},
    {.dx = -2, .eyes = E::Happy, .mouth = M::Smile, .arm_near = -1.1, .arm_far = -1.1, .blush = 0.8,
     .sway = -0.4, .effect = F::Hearts, .phase = 0.75},
    {.dx = -1, .eyes = E::Heart, .mouth = M::Grin, .arm_near = -1.2, .arm_far = -1.2, .blush = 0.85,
     .sway = -0.2, .effect = F::Hearts, .phase = 0.875},
    // Frustrated: stomping, gritted teeth, a puff of steam; calming at the end.
    {.brows = B::Angry, .mouth = M::Frown, .arm_near = 0.2, .arm_far = 0.2, .blush = 0.3, .sway = 0},
    {.sx = 0.98, .sy = 1.03, .eyes = E::Squint, .brows = B::Angry, .mouth = M::Grit, .arm_near = 0.15,
     .arm_far = 0.15, .foot_near = {-2, 11}, .blush = 0.5, .sway = 0.5, .effect = F::Steam, .phase = 0.1},
    {.sx = 1.06, .sy = 0.92, .eyes = E::Squint, .brows = B::Angry, .mouth = M::Grit, .arm_near = 0.15,
     .arm_far = 0.15, .blush = 0.55, .sway = -0.7, .effect = F::Steam, .phase = 0.25},
    {.sx = 0.98, .sy = 1.03, .eyes = E::Squint, .brows = B::Angry, .mouth = M::Grit, .arm_near = 0.15,
     .arm_far = 0.15, .foot_far = {2, 11}, .blush = 0.6, .sway = 0.5, .effect = F::Steam, .phase = 0.4},
    {.sx = 1.06, .sy = 0.92, .eyes = E::Squint, .brows = B::Angry, .mouth = M::Grit, .arm_near = 0.15,
     .arm_far = 0.15, .blush = 0.6, .sway = -0.7, .effect = F::Steam, .phase = 0.55},
    {.bob = 1, .brows = B::Angry, .mouth = M::Grit, .arm_near = 0.6, .arm_far = 0.6, .blush = 0.55,
     .sway = 0.2, .effect = F::Steam, .phase = 0.7},
    {.sx = 0.96, .sy = 1.06, .eyes = E::Closed, .brows = B::Angry, .mouth = M::Flat, .arm_near = 0.7,
     .arm_far = 0.7, .blush = 0.45, .sway = 0.4, .effect = F::Steam, .phase = 0.85},
    {.eyes = E::Half, .mouth = M::Flat, .arm_near = 0.35, .arm_far = 0.35, .blush = 0.35, .sway = 0,
     .effect = F::Steam, .phase = 1},
}};

// Eating a cake: reach, bite, chew, bite, chew, lick.
const std::array<Pose, 6> kEat{{
    {.look_x = -3, .look_y = 2, .mouth = M::BigO, .arm_near = 1.45, .arm_far = 0.5, .blush = 0.5, .sway = 0.3,
     .cake = 0},
    {.lean = -0.04, .eyes = E::Closed, .mouth = M::Bite, .arm_near = 1.6, .arm_far = 0.5, .blush = 0.55,
     .sway = 0.6, .cake = 1, .cake_x = 9},
    {.eyes = E::Happy, .mouth = M::Chew, .arm_near = 1.45, .arm_far = 0.5,
     .blush = 0.75, .sway = -0.3, .cake = 2},
    {.lean = -0.04, .eyes = E::Closed, .mouth = M::Bite, .arm_near = 1.6, .arm_far = 0.5, .blush = 0.6,
     .sway = 0.6, .cake = 3, .cake_x = 9},
    {.eyes = E::Happy, .mouth = M::Chew, .arm_near = 1.45, .arm_far = 0.5,
     .blush = 0.8, .sway = -0.3, .cake = 4, .cake_x = 4},
    {.bob = 2, .eyes = E::Happy, .mouth = M::Lick, .arm_near = 0.4, .arm_far = 0.4, .blush = 0.85, .sway = 0.5,
     .effect = F::Crumbs},
}};

}  // namespace

// A view of a static table, valid for the whole run and owned by nobody who receives it.
std::span<const SheetKind> sheet_kinds() { return kSheets; }

// Matches the name exactly and returns freshly built poses, so callers may change their copy. The
// index is row × columns + column. An unknown or empty name throws instead of giving an empty
// sheet.
std::vector<std::optional<Pose>> sheet_poses(std::string_view sheet, Gait gait) {
    std::vector<std::optional<Pose>> cells;
    if (sheet == "basics") {
        // Starts with 32 empty optionals; cells not assigned below stay empty.
        cells.resize(32);
        // One pass fills three rows, starting at 0, 8 and 16: frame 5 lands in cells 5, 13 and 21.
        for (int i = 0; i < 8; ++i) {
            cells[i] = idle(i);
            cells[8 + i] = walk(i, gait);
            cells[16 + i] = kJump[i];
        }
        // Five poses fill 24 to 28, which leaves 29, 30 and 31 without a pose.
        for (int i = 0; i < 5; ++i) {
            cells[24 + i] = kWaveThink[i];
        }
    } else if (sheet == "sleep") {
        // Each Pose converts into a filled optional, so this sheet and the two below have no empty
        // cells.
        cells.assign(kSleep.begin(), kSleep.end());
    } else if (sheet == "emotions") {
        cells.assign(kEmotions.begin(), kEmotions.end());
    } else if (sheet == "eat") {
        cells.assign(kEat.begin(), kEat.end());
    } else {
        throw std::invalid_argument("unknown sheet " + std::string(sheet));
    }
    return cells;
}

}  // namespace art
