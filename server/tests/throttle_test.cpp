// When failed attempts make a caller wait, and until when.
#include "throttle.hpp"

#include <gtest/gtest.h>

using namespace reveri;

// The wait ends when the failure that used up the allowance is as old as the window: with {5,
// 600}, the fifth newest at 950 gives 950 + 600 = 1550. The end itself is free: 400 + 600 = 1000
// is no wait at 1000, while 401 still waits until 1001.
TEST(Throttle, WaitsUntilTheFailureThatFilledTheAllowanceLeavesTheWindow) {
    struct Case {
        const char* what;
        ThrottleRule rule;
        std::vector<Seconds> failures;  // newest first
        Seconds now;
        // Empty when the caller may try at once.
        std::optional<Seconds> until;
    };
    const std::vector<Case> cases = {
        {"no failure", {5, 600}, {}, 1000, std::nullopt},
        {"one short of the allowance", {5, 600}, {990, 980, 970, 960}, 1000, std::nullopt},
        {"allowance used", {5, 600}, {990, 980, 970, 960, 950}, 1000, 1550},
        {"more than the allowance: the fifth newest decides", {5, 600}, {990, 980, 970, 960, 950, 940, 930}, 1000, 1550},
        {"the fifth newest leaves the window now", {5, 600}, {990, 980, 970, 960, 400}, 1000, std::nullopt},
        {"one second before it leaves", {5, 600}, {990, 980, 970, 960, 401}, 1000, 1001},
        {"rule turned off", {0, 600}, {990, 980, 970, 960, 950}, 1000, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(throttled_until(c.rule, c.failures, c.now), c.until) << c.what;
}
