#pragma once
// One frame of a creature: where the body is, how it is squashed, what the
// face shows and which effect surrounds it. Sheets are tables of these.

namespace art {

enum class Eyes { Open, Closed, Happy, Half, Wide, Squint, Heart, Teary };
enum class Brows { None, Worried, Angry, Raised };
enum class Mouth { Smile, Grin, O, BigO, Yawn, Frown, Wavy, Flat, Chew, Bite, Grit, Lick };
enum class Effect { None, Burst, Sparkles, Tears, Hearts, Steam, Sweat, Shock, Thought, Crumbs };

struct Foot {
    double dx = 0;    // forward (negative) or back (positive) from its rest place
    double lift = 0;  // height above the ground
};

struct Pose {
    double lift = 0;             // whole creature above the ground (jumps)
    double bob = 0;              // body only above its rest height; feet stay planted
    double sx = 1, sy = 1;       // squash and stretch about the ground point
    double lean = 0;             // radians; negative leans toward the facing side
    double dx = 0;               // horizontal shift of the whole creature
    Eyes eyes = Eyes::Open;
    double look_x = 0, look_y = 0;  // pupil offset, px
    Brows brows = Brows::None;
    Mouth mouth = Mouth::Smile;
    double arm_near = 0.35, arm_far = 0.35;  // radians from hanging, positive raises outward
    Foot foot_near{}, foot_far{};
    double blush = 0.35;
    double sway = 0;   // secondary motion of ears, tails and fins, -1..1
    double spring = 0; // loose parts trailing the body's rise and fall, px (positive: left behind below)
    double flap = 0;   // wings: 0 at rest, 1 raised high, -1 swept down
    double curl = 0;   // 0 standing, 1 curled up asleep
    Effect effect = Effect::None;
    double phase = 0;  // progress of the effect, 0..1
    int cake = -1;     // eating: -1 no cake, 0 whole … 5 eaten
    double cake_x = 0; // cake brought toward the mouth (positive)
};

}  // namespace art
