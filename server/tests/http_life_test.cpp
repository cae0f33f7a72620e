// Needs over time, pantry, play rewards and daily challenges, on a test clock.
#include "server_process.hpp"

#include <gtest/gtest.h>

using namespace reveri::test;
using nlohmann::json;

namespace {

// Each test gets its own fixture, so its own server, account and clock. The order of the members
// matters: t is initialised through s. A pantry of two cakes makes it quick to empty.
struct Life : ::testing::Test {
    ServerProcess s{json{{"life", {{"pantry_capacity", 2}}}}};
    std::string t = s.pair();

    // The clock must be set before the first read, since decay is counted from that moment. The
    // numbers below all start from 08:00.
    void SetUp() override {
        s.set_clock("2026-03-02T08:00:00Z");  // a Monday morning (UTC)
        get("needs");                          // the companion starts now
    }
    json get(const std::string& what) { return s.call("GET", "/api/v1/companion/" + what, nullptr, t).body["data"]; }
    // Refusals such as "full" or "pantry_empty" also come with status 200, so callers must look at
    // the outcome. An unknown food is a 422 and needs a direct call.
    json feed(const std::string& food, const std::string& appearance = "didi") {
        Resp r = s.call("POST", "/api/v1/companion/feed", {{"food", food}, {"appearance", appearance}}, t);
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body["data"];
    }
    // The score is sent only for "stars"; for other activities the argument is ignored.
    json play(const std::string& activity, int score = 0) {
        json body = {{"activity", activity}};
        if (activity == "stars") body["score"] = score;
        Resp r = s.call("POST", "/api/v1/companion/play", body, t);
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body["data"];
    }
};

}  // namespace

TEST_F(Life, NeedsDecayPerHourFromComputedAt) {
    json n = get("needs");
    EXPECT_EQ(n["computed_at"], "2026-03-02T08:00:00Z");
    EXPECT_DOUBLE_EQ(n["fullness"].get<double>(), 70.0);
    EXPECT_DOUBLE_EQ(n["hunger_per_hour"].get<double>(), 4.0);
    EXPECT_DOUBLE_EQ(n["boredom_per_hour"].get<double>(), 6.0);
    EXPECT_EQ(n["pantry"]["remaining"], 2);
    EXPECT_EQ(n["favorites"]["didi"], "cupcake");
    EXPECT_EQ(n["favorites"]["ruzo"], "cookie");
    EXPECT_FALSE(n["favorites"].contains("byte"));
    EXPECT_EQ(n["foods"][0]["name"], "Petit gâteau");

    s.advance(2 * 3600 + 30 * 60);
    n = get("needs");
    EXPECT_EQ(n["computed_at"], "2026-03-02T10:30:00Z");
    // After 2.5 hours fullness is 70 - 2.5 × 4 = 60, and fun is 70 - 2.5 × 6 = 55.
    EXPECT_DOUBLE_EQ(n["fullness"].get<double>(), 60.0);
    EXPECT_DOUBLE_EQ(n["fun"].get<double>(), 55.0);
    // Reading twice does not decay twice.
    EXPECT_DOUBLE_EQ(get("needs")["fullness"].get<double>(), 60.0);
    s.advance(20 * 3600);
    n = get("needs");
    // Twenty more hours would take 80 from 60 and 120 from 55; both stop at 0 instead of going
    // negative.
    EXPECT_DOUBLE_EQ(n["fullness"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(n["fun"].get<double>(), 0.0);
}

TEST_F(Life, SleepyAtNight) {
    struct Case {
        const char* at;
        bool sleepy;
    };
    // Both edges of the night are checked to the minute: it includes 22:00 and ends just before
    // 08:00.
    for (auto c : {Case{"2026-03-02T07:59:00Z", true}, Case{"2026-03-02T08:00:00Z", false},
                   Case{"2026-03-02T21:59:00Z", false}, Case{"2026-03-02T22:00:00Z", true}}) {
        s.set_clock(c.at);
        EXPECT_EQ(get("needs")["sleepy"], c.sleepy) << c.at;
    }
    // The loop left the clock at 22:00. A refused game gives no fun and does not count toward the
    // play challenge.
    json night = play("ball");
    EXPECT_EQ(night["outcome"], "sleepy");
    EXPECT_EQ(night["gained"], 0);
    EXPECT_EQ(get("progress")["challenges"][1]["progress"], 0);
}

TEST_F(Life, PantryFeedingOutcomes) {
    s.advance(10 * 3600);  // 18:00, fullness 30
    json meal = feed("cookie");
    EXPECT_EQ(meal["outcome"], "eaten");
    EXPECT_EQ(meal["favorite"], false);
    // A plain cookie adds 25: 30 + 25 = 55. The cupcake, didi's favorite, adds 35 and gives 90.
    EXPECT_DOUBLE_EQ(meal["needs"]["fullness"].get<double>(), 55.0);
    meal = feed("cupcake");
    EXPECT_EQ(meal["favorite"], true);
    EXPECT_DOUBLE_EQ(meal["needs"]["fullness"].get<double>(), 90.0);
    EXPECT_EQ(meal["needs"]["pantry"]["remaining"], 0);
    EXPECT_EQ(feed("cookie")["outcome"], "pantry_empty");

    // Midnight brings the day's cakes again, without piling up.
    s.advance(7 * 3600);  // 01:00 next day, fullness 62
    json n = get("needs");
    EXPECT_EQ(n["pantry"]["remaining"], 2);
    // Favorites depend on the appearance sent with the meal: 62 + 35 = 97 for vuzor's donut.
    EXPECT_EQ(feed("donut", "vuzor")["favorite"], true);
    EXPECT_EQ(feed("apple")["outcome"], "full");  // 97 after the donut
    // The refused apple stays in the pantry: of two cakes only the donut is gone.
    EXPECT_EQ(get("needs")["pantry"]["remaining"], 1);
    Resp bad = s.call("POST", "/api/v1/companion/feed", {{"food", "caillou"}, {"appearance", "didi"}}, t);
    EXPECT_EQ(bad.status, 422);
    EXPECT_EQ(bad.body["error"]["message"], "Aliment inconnu.");
}

TEST_F(Life, PlayWinsCakesWithinTheDailyCap) {
    json r;
    for (int i = 1; i <= 5; ++i) {
        r = play("ball");
        EXPECT_GT(r["gained"].get<double>(), 0);
        // Only the fifth ball game brings the cake, and the key is absent, not null, before that.
        EXPECT_EQ(r.contains("reward"), i == 5) << i;
    }
    EXPECT_EQ(r["reward"], "ball");
    EXPECT_EQ(r["needs"]["pantry"]["bonus"], 1);
    EXPECT_EQ(r["needs"]["pantry"]["remaining"], 3);
    EXPECT_FALSE(play("stars", 14).contains("reward"));
    EXPECT_EQ(play("stars", 15)["reward"], "stars");
    play("pet");
    play("pet");
    EXPECT_EQ(play("pet")["reward"], "pet");
    // Four cakes a day at most.
    EXPECT_EQ(play("stars", 40).contains("reward"), true);
    // Ball, stars, pet and stars again have already won four, so the same score now wins nothing.
    EXPECT_FALSE(play("stars", 40).contains("reward"));
    EXPECT_EQ(get("needs")["pantry"]["bonus"], 4);
    // Won cakes are eaten after the day's cakes.
    s.advance(6 * 3600);
    feed("cookie");
    // Six hours bring fullness from 70 to 46, so the cookie is eaten. It comes from the day's two
    // cakes and leaves the four won ones alone.
    EXPECT_EQ(get("needs")["pantry"]["bonus"], 4);

    // Sent directly because play() adds a score to "stars" in every case.
    EXPECT_EQ(s.call("POST", "/api/v1/companion/play", {{"activity", "stars"}}, t).status, 422);
    EXPECT_EQ(s.call("POST", "/api/v1/companion/play", {{"activity", "danse"}}, t).status, 422);
}

TEST_F(Life, FunIsCappedAndGainedReportsTheRealIncrease) {
    EXPECT_DOUBLE_EQ(play("stars", 50)["gained"].get<double>(), 25.0);  // 70 → 95
    json r = play("stars", 50);
    EXPECT_DOUBLE_EQ(r["needs"]["fun"].get<double>(), 100.0);
    // The same score is worth 25, but from 95 only 5 fit under 100, and gained reports those 5.
    EXPECT_DOUBLE_EQ(r["gained"].get<double>(), 5.0);
    EXPECT_DOUBLE_EQ(play("ball")["gained"].get<double>(), 0.0);
}

TEST_F(Life, ChallengesGiveXpLevelsAndStreaks) {
    std::string conv = s.call("POST", "/api/v1/conversations", {{"title", nullptr}, {"appearance", "didi"}}, t).body["data"]["uuid"];
    auto talk = [&] {
        s.call("POST", "/api/v1/conversations/" + conv + "/messages", {{"content", "coucou"}, {"client_uuid", fresh_uuid()}}, t);
    };
    json p = get("progress");
    EXPECT_EQ(p["date"], "2026-03-02");
    EXPECT_EQ(p["level"], 1);
    EXPECT_EQ(p["streak"], 0);
    ASSERT_EQ(p["challenges"].size(), 3u);

    s.advance(6 * 3600);  // hungry enough to eat
    feed("cookie");
    p = get("progress");
    EXPECT_EQ(p["challenges"][0]["done"], true);
    EXPECT_EQ(p["xp"], 20);
    EXPECT_EQ(p["streak"], 1);
    EXPECT_EQ(p["streak_today"], true);

    talk(), talk(), talk();
    // Any mix of three games completes the challenge. Two pets and one ball stay below the third
    // pet and fifth ball that win cakes themselves, so the reward can only be "challenges".
    play("pet"), play("pet");
    json last = play("ball");
    EXPECT_EQ(last["reward"], "challenges");  // all three done: a cake
    p = get("progress");
    EXPECT_EQ(p["all_done"], true);
    // Three challenges at 20 each plus 30 for completing them all make 90, just short of the 100
    // for level 2.
    EXPECT_EQ(p["xp"], 3 * 20 + 30);
    EXPECT_EQ(p["level"], 1);
    EXPECT_EQ(p["next_level_xp"], 100);

    // Next day: one challenge levels up and continues the streak.
    s.advance(24 * 3600);
    p = get("progress");
    EXPECT_EQ(p["date"], "2026-03-03");
    EXPECT_EQ(p["all_done"], false);
    // Yesterday's streak still stands while today has no challenge done; streak_today tells the
    // difference.
    EXPECT_EQ(p["streak"], 1);
    EXPECT_EQ(p["streak_today"], false);
    talk(), talk(), talk();
    p = get("progress");
    // 90 + 20 = 110 xp, between the 100 where level 2 starts and the 300 of the next.
    EXPECT_EQ(p["level"], 2);
    EXPECT_EQ(p["level_xp"], 100);
    EXPECT_EQ(p["next_level_xp"], 300);
    EXPECT_EQ(p["streak"], 2);
    EXPECT_EQ(p["best_streak"], 2);

    // A day without challenge breaks the streak.
    s.advance(2 * 24 * 3600);
    // The clock goes from 3 to 5 March, so the 4th has no challenge. The streak restarts from 0
    // while best_streak keeps its 2.
    EXPECT_EQ(get("progress")["streak"], 0);
    talk(), talk(), talk();
    p = get("progress");
    EXPECT_EQ(p["streak"], 1);
    EXPECT_EQ(p["best_streak"], 2);
}
