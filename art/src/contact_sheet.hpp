#pragma once
// A review picture of every sheet with its cell numbers (not shipped).
#include "cairo_handles.hpp"

#include <string>
#include <vector>

namespace art {

struct ReviewSheet {
    std::string label;
    cairo_surface_t* image;
    int columns;
    int rows;
};

struct CreatureSheets {
    std::string label;
    std::vector<ReviewSheet> sheets;  // basics, sleep, emotions, eat
};

Surface render_contact_sheet(const std::vector<CreatureSheets>& creatures,
                             const std::vector<ReviewSheet>& plant_pictures,
                             const std::vector<cairo_surface_t*>& icons);

}  // namespace art
