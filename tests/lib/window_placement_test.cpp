// Keeping a part of the window on screen, and resizing from an edge.
#include "lib/window_placement.h"

#include <gtest/gtest.h>

namespace reveri {
namespace {

TEST(WindowPlacement, KeepsThePartInsideTheArea)
{
    // A 460 x 620 window whose character is the 200 x 210 box at its bottom centre,
    // on a work area of 1920 x 1040 below a 40 px panel.
    const WindowArea character{130, 400, 200, 210};
    const WindowArea work{0, 40, 1920, 1040};
    struct Case {
        const char* what;
        Placement wanted, expected;
    } cases[] = {
        {"well inside: unchanged", {300, 200}, {300, 200}},
        {"dragged off the left: the character's left edge on the area's", {-500, 200}, {-130, 200}},
        {"off the right", {1800, 200}, {1920 - 330, 200}},
        {"held by the top of the box, dragged up: the character stays below the panel", {300, -900}, {300, 40 - 400}},
        {"dragged down: only the ears would show", {300, 1000}, {300, 1080 - 610}},
        {"a corner", {-999, 5000}, {-130, 1080 - 610}},
    };
    for (const Case& c : cases) {
        const Placement p = keepPartInside(c.wanted, character, work);
        EXPECT_DOUBLE_EQ(p.x, c.expected.x) << c.what;
        EXPECT_DOUBLE_EQ(p.y, c.expected.y) << c.what;
    }
    // A part larger than the area: its top-left corner on the area's.
    const Placement big = keepPartInside({500, 500}, {10, 20, 3000, 2000}, work);
    EXPECT_DOUBLE_EQ(big.x, -10);
    EXPECT_DOUBLE_EQ(big.y, 20);
}

TEST(WindowPlacement, ResizesFromAnEdgeKeepingTheOppositeOnesAndTheMinimum)
{
    const WindowArea start{100, 100, 460, 620};
    struct Case {
        ResizeEdge edge;
        double dx, dy;
        WindowArea expected;
    } cases[] = {
        {ResizeEdge::SouthEast, 30, 40, {100, 100, 490, 660}},
        {ResizeEdge::East, 30, 40, {100, 100, 490, 620}},
        {ResizeEdge::North, 30, -40, {100, 60, 460, 660}},
        {ResizeEdge::NorthWest, -20, 10, {80, 110, 480, 610}},
        {ResizeEdge::SouthWest, 200, -300, {160, 100, 400, 500}}, // shrunk to the minimum, the right edge kept
        {ResizeEdge::West, 1000, 0, {160, 100, 400, 620}},
    };
    for (const Case& c : cases) {
        const WindowArea r = resizedFrom(start, c.edge, c.dx, c.dy, 400, 500);
        EXPECT_DOUBLE_EQ(r.x, c.expected.x) << int(c.edge);
        EXPECT_DOUBLE_EQ(r.y, c.expected.y) << int(c.edge);
        EXPECT_DOUBLE_EQ(r.width, c.expected.width) << int(c.edge);
        EXPECT_DOUBLE_EQ(r.height, c.expected.height) << int(c.edge);
    }
}

} // namespace
} // namespace reveri
