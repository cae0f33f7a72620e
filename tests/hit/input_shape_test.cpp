// The input shape made of the page's regions: where the display server sends a press.
#include "hit/input_shape.h"

#include "hit/pass_readings.h"

#include <gtest/gtest.h>

namespace reveri::hit {
namespace {

TEST(InputShape, NoRegionsMeansTheWholeWindow) { EXPECT_FALSE(inputShape({}).has_value()); }

TEST(InputShape, EachRegionGrowsByTheMarginAndRoundsOutwards)
{
    const auto shape = inputShape({{100, 200, 50, 60}, {10.4, 20.6, 5.2, 0.1}});
    ASSERT_TRUE(shape);
    const std::vector<ShapeRect> expected{{97, 197, 56, 66}, {7, 17, 12, 7}};
    EXPECT_EQ(*shape, expected);
}

// Every point the poller's rule counts as over a region lies inside the shape.
TEST(InputShape, HoldsEveryPointThePollerCountsAsOver)
{
    const HitRegion region{10.5, 20.25, 30.5, 40.75};
    const auto shape = inputShape({region});
    ASSERT_TRUE(shape && shape->size() == 1);
    const ShapeRect& r = (*shape)[0];
    for (double px : {region.x - kRegionMargin, region.x + region.w + kRegionMargin})
        for (double py : {region.y - kRegionMargin, region.y + region.h + kRegionMargin}) {
            EXPECT_LE(r.x, px);
            EXPECT_LE(px, r.x + r.w);
            EXPECT_LE(r.y, py);
            EXPECT_LE(py, r.y + r.h);
        }
}

} // namespace
} // namespace reveri::hit
