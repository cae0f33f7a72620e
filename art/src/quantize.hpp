#pragma once
// Colour reduction so the sheets fit the size budget while staying RGBA.
#include <cairo.h>

namespace art {

// Replaces every pixel by the nearest of at most `max_colours` colours: the
// most frequent ones, each kept only if it is at least `spacing` away from
// those already chosen. Flat fills survive exactly; rare edge blends snap to
// a near neighbour. Deterministic.
void reduce_colours(cairo_surface_t* surface, int max_colours, int spacing);

}  // namespace art
