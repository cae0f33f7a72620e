#pragma once
// The body every creature shares: blob, feet, arms and an expressive face.
#include "pose.hpp"
#include "species.hpp"

#include <cairo.h>

namespace art {

// Points of a posed creature, in the caller's space (origin on the ground
// under the creature's centre), for effects drawn around it.
struct Anchors {
    double head_x, head_y;    // crown
    double centre_x, centre_y;
    double eye_near_x, eye_near_y;
    double eye_far_x, eye_far_y;
    double mouth_x, mouth_y;
};

// Face layout in body space, shared by the drawing and the anchors.
struct FaceLayout {
    double eye_y;
    double eye_near_x;
    double eye_far_x;
    double mouth_x;
    double mouth_y;
    double shoulder_y;
};
FaceLayout face_layout(const BodyShape& shape);

// Applies the pose's placement, lean and squash: afterwards user space is body space.
void enter_body_space(cairo_t* cr, const Pose& pose);

Anchors anchors_of(const Species& sp, const Pose& pose);

// Draws the creature with its origin on the current point (0, 0) of `cr`.
void draw_creature(cairo_t* cr, const Species& sp, const Pose& pose);

}  // namespace art
