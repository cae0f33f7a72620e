#pragma once
// The five creatures: palette, body proportions and the drawing of what makes
// each one recognisable (ears, antennae, fins, horns, tails, markings).
#include "color.hpp"
#include "pose.hpp"

#include <cairo.h>

#include <span>
#include <string_view>

namespace art {

struct Palette {
    Color body;
    Color shade;    // the side turned away from the light
    Color light;    // top highlight
    Color belly;
    Color outline;
    Color feet;
    Color accent;   // ears' inside, bulbs, horns, band
    Color accent2;  // secondary markings
    Color iris;
    Color glow;     // tint of the jump's burst
};

// Body blob: widest at `waist_y` (height above ground), `top`/`bottom` are the
// heights of the crown and the underside.
struct BodyShape {
    double rx;
    double waist_y;
    double top;
    double bottom;
    double top_round;  // 0.55 = elliptic; lower is pointier, higher is boxier
    double bottom_round;
    double crown_x = 0;     // crown pushed toward the face (negative): a head-first, long body
    double shoulders = 1;   // width of the upper body against the waist; below 1 tapers it like a pear
};

// Where the two feet rest (x from the centre, the near one toward the face) and their size.
struct FeetShape {
    double near_x = -21, far_x = 20;
    double rx = 17, ry = 9.5;
    bool far_in_front = false;  // a long body's hind foot sits clear of its front one
};

// How a creature gets about; each has its own walk cycle.
enum class Gait { Trot, Bounce, Paddle, Stomp, FlapStep };

enum class SmileStyle { Plain, Cat, Fang };

struct Species;
using FeatureFn = void (*)(cairo_t* cr, const Species& sp, const Pose& pose);

struct Species {
    std::string_view id;
    Palette pal;
    BodyShape shape;
    FeetShape feet;
    Gait gait;
    SmileStyle smile;
    FeatureFn behind;  // before the body: ears, antennae, tail, wings
    FeatureFn on_body; // clipped markings and front details after the belly
    FeatureFn in_front;  // after the face and arms (the tail while curled)
};

std::span<const Species> all_species();
const Species& species_by_id(std::string_view id);

// Body outline path in body space (origin on the ground, y up is negative).
void body_path(cairo_t* cr, const BodyShape& shape);

}  // namespace art
