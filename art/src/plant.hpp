#pragma once
// Feuille, the potted sprout: still, blinking and six pictures eating a cake.
#include "cairo_handles.hpp"

namespace art {

constexpr int kPlantWidth = 396;
constexpr int kPlantHeight = 793;

enum class PlantPicture { Still, Blink, Eat1, Eat2, Eat3, Eat4, Eat5, Eat6 };

Surface render_plant(PlantPicture picture);

}  // namespace art
