#pragma once
// What surrounds a creature: light burst, tears, hearts, steam… and the cake.
#include "body.hpp"
#include "species.hpp"

#include <cairo.h>

namespace art {

// Cake centred on (x, y); stage 0 whole, each later stage has more bitten off.
void draw_cake(cairo_t* cr, double x, double y, int stage);

// Effects behind the creature (the jump's light), in the creature's ground space.
void draw_effect_behind(cairo_t* cr, const Species& sp, const Pose& pose, const Anchors& at);
// Effects in front (tears, hearts, steam…).
void draw_effect_in_front(cairo_t* cr, const Species& sp, const Pose& pose, const Anchors& at);

}  // namespace art
