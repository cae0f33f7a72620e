#pragma once
// The four sprite sheets: their grids and, for every cell, the pose drawn in it.
#include "pose.hpp"
#include "species.hpp"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace art {

constexpr int kCell = 230;
// The ground line inside every cell: feet rest here.
constexpr double kGroundY = 216;

struct SheetKind {
    std::string_view name;
    int columns;
    int rows;
};

std::span<const SheetKind> sheet_kinds();

// One entry per cell; empty cells (unused by any animation) hold no pose.
// Only the walk depends on how the creature gets about.
std::vector<std::optional<Pose>> sheet_poses(std::string_view sheet, Gait gait);

}  // namespace art
