// Rules with no storage: codes, paging, needs, pantry, rewards, levels, streaks, command line.
#include "cli.hpp"
#include "logic.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

using namespace reveri;

namespace {
// Local days are computed in the process time zone; the tests use UTC.
struct Utc : ::testing::Environment {
    // GoogleTest runs this once, before the first test. The tzset call makes the C library take up
    // the new TZ, since localtime_r is not bound to read the variable again by itself.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
// The initializer registers the environment during static initialization, before main can start
// the tests. GoogleTest owns the object and deletes it.
const auto* const utc_env = ::testing::AddGlobalTestEnvironment(new Utc);

// Dereferences the result unchecked, so the literal must be in the one form parse_iso_utc accepts,
// such as 2026-03-02T10:00:00Z.
Seconds at(const char* iso) { return *parse_iso_utc(iso); }
}  // namespace

TEST(Codes, PairingCodesHaveTheDashboardFormAndDoNotRepeat) {
    std::set<std::string> seen;
    // The pattern allows 24 letters and 8 digits. Eight characters out of 32 make 2^40 codes, so
    // if they are drawn evenly, a repeat among 200 has a chance of about one in fifty million.
    for (int i = 0; i < 200; ++i) {
        std::string c = new_pairing_code();
        EXPECT_TRUE(std::regex_match(c, std::regex("REVERI-[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}"))) << c;
        // A generated code is already in normal form, so typing it back exactly as displayed finds
        // the same string.
        EXPECT_EQ(normalize_pairing_code(c), c);
        seen.insert(c);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Codes, NormalisingTypedCodes) {
    struct Case {
        const char* typed;
        std::optional<std::string> want;
    };
    // Outer spaces go and letters become capitals. The refused cases are one character short,
    // outside the alphabet, empty, or of the right length with an X where the first hyphen
    // belongs.
    for (const auto& c : {Case{"  reveri-abcd-efgh ", "REVERI-ABCD-EFGH"}, Case{"REVERI-ABCD-EFG", std::nullopt},
                          Case{"REVERI-AB0D-EFGH", std::nullopt},  // 0 is not in the alphabet
                          Case{"REVERIXABCD-EFGH", std::nullopt}, Case{"", std::nullopt}}) {
        EXPECT_EQ(normalize_pairing_code(c.typed), c.want) << c.typed;
    }
    // Friend codes lose their hyphen and must then have exactly six characters: four and seven are
    // both refused.
    EXPECT_EQ(normalize_friend_code("k7p-2qx"), "K7P2QX");
    EXPECT_EQ(normalize_friend_code("k7p2"), std::nullopt);
    EXPECT_EQ(normalize_friend_code("K7P2QXZ"), std::nullopt);
    // 64 hexadecimal digits hold 32 bytes, and regex_match requires the whole string to fit the
    // pattern.
    EXPECT_TRUE(std::regex_match(new_device_token(), std::regex("[0-9a-f]{64}")));
}

TEST(Paging, BadValuesFallBackAndPerPageIsClamped) {
    struct Case {
        const char *page, *per_page;
        int want_page, want_per_page;
    };
    // Zero, negative, non-numeric and empty values count as bad and give page 1 or the default of
    // 20, while a per_page that is merely too large is cut to 100. The page 99999999999 does not
    // fit a 32-bit int and falls back to 1 instead of wrapping.
    for (const auto& c : {Case{"", "", 1, 20}, Case{"3", "10", 3, 10}, Case{"0", "0", 1, 20}, Case{"-2", "abc", 1, 20},
                          Case{"2", "1000", 2, 100}, Case{"99999999999", "5", 1, 5}}) {
        Paging p = parse_paging(c.page, c.per_page, 20, 100);
        EXPECT_EQ(p.page, c.want_page) << c.page;
        EXPECT_EQ(p.per_page, c.want_per_page) << c.per_page;
    }
    // Pages count from 1, so page 3 skips (3 - 1) * 20 = 40 rows. The extra parentheses keep the
    // macro from splitting its arguments at the comma in the braces.
    EXPECT_EQ((Paging{3, 20}.offset()), 40);
}

TEST(Levels, ExperienceThresholdsGrow) {
    struct Case {
        long long xp;
        int level;
        long long from, to;
    };
    // Going from level n to n + 1 takes 100 * n points, so level n starts at 50 * n * (n - 1):
    // level 5 at 1000. The lower bound belongs to the level, the upper one to the next: 99 is
    // level 1, 100 is level 2.
    for (const auto& c : {Case{0, 1, 0, 100}, Case{99, 1, 0, 100}, Case{100, 2, 100, 300}, Case{299, 2, 100, 300},
                          Case{300, 3, 300, 600}, Case{1000, 5, 1000, 1500}}) {
        Level l = level_for_xp(c.xp);
        EXPECT_EQ(l.level, c.level) << c.xp;
        EXPECT_EQ(l.level_xp, c.from) << c.xp;
        EXPECT_EQ(l.next_level_xp, c.to) << c.xp;
    }
}

TEST(Needs, DecayFromTheLastComputationAndNeverBelowZero) {
    LifeConfig cfg;
    LifeState s;
    s.needs_at = at("2026-03-02T10:00:00Z");
    advance_life(s, s.needs_at, cfg);
    advance_life(s, at("2026-03-02T12:00:00Z"), cfg);
    // These figures follow from the default LifeConfig and LifeState over two hours; changing a
    // default rate or starting value changes them.
    EXPECT_DOUBLE_EQ(s.fullness, 62.0);
    EXPECT_DOUBLE_EQ(s.fun, 58.0);
    // A clock that goes back changes nothing.
    advance_life(s, at("2026-03-02T11:00:00Z"), cfg);
    EXPECT_DOUBLE_EQ(s.fullness, 62.0);
    // Two more days would take fullness far below zero without the floor.
    advance_life(s, at("2026-03-04T12:00:00Z"), cfg);
    EXPECT_DOUBLE_EQ(s.fullness, 0.0);
    EXPECT_EQ(needs_json(s, s.needs_at, cfg)["computed_at"], "2026-03-04T12:00:00Z");
}

TEST(Needs, NightIsFromTwentyTwoToEight) {
    LifeConfig cfg;
    // The window crosses midnight, so it is hour 22 or later, or before 8; 22:00:00 is already
    // night and 08:00:00 no longer is. Only the first pair spells its type, from which the list
    // deduces the others.
    for (auto [iso, night] : {std::pair{"2026-03-02T07:59:59Z", true}, {"2026-03-02T08:00:00Z", false},
                              {"2026-03-02T21:59:59Z", false}, {"2026-03-02T22:00:00Z", true}, {"2026-03-02T00:30:00Z", true}})
        EXPECT_EQ(is_night(at(iso), cfg), night) << iso;
}

TEST(Pantry, DailyCakesArriveAtMidnightWithoutPilingUp) {
    LifeConfig cfg;
    cfg.pantry_capacity = 3;
    LifeState s;
    s.needs_at = at("2026-03-02T20:00:00Z");
    s.fullness = 10;
    advance_life(s, s.needs_at, cfg);
    EXPECT_EQ(s.daily_left, 3);
    s.bonus_left = 2;
    EXPECT_EQ(feed(s, *find_food("cookie"), "didi", s.needs_at, cfg).outcome, "eaten");
    EXPECT_EQ(s.daily_left, 2);  // the day's cake goes first
    EXPECT_EQ(s.bonus_left, 2);
    // One second into the new day, the 2 daily cakes left become 3, the capacity, and not 2 + 3 =
    // 5.
    advance_life(s, at("2026-03-03T00:00:01Z"), cfg);
    EXPECT_EQ(s.daily_left, 3);
    EXPECT_EQ(s.bonus_left, 2);  // won cakes are kept
}

TEST(Pantry, FavouriteFoodsGoByTodaysIdsAndRuzosFormerOne) {
    // The former id byte still finds its food, though the JSON below lists only ruzo. An unknown
    // appearance gives an empty string, not an error.
    for (auto [appearance, food] : {std::pair{"didi", "cupcake"}, {"ruzo", "cookie"}, {"byte", "cookie"},
                                    {"feuille", "apple"}, {"inconnu", ""}})
        EXPECT_EQ(favorite_food(appearance), food) << appearance;
    EXPECT_EQ(favorites_json().count("ruzo"), 1u);
    EXPECT_EQ(favorites_json().count("byte"), 0u);
}

TEST(Rewards, EachKindOfPlayAndTheDailyCap) {
    LifeConfig cfg;
    Seconds noon = at("2026-03-02T12:00:00Z");
    LifeState s;
    s.needs_at = noon;
    std::vector<std::optional<std::string>> got;
    // Ball plays are counted: the first four win nothing and the fifth wins a cake.
    for (int i = 0; i < 5; ++i) got.push_back(play(s, "ball", 0, noon, cfg).reward);
    EXPECT_EQ(got, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "ball"}));
    EXPECT_EQ(play(s, "stars", 15, noon, cfg).reward, "stars");
    EXPECT_EQ(play(s, "pet", 0, noon, cfg).reward, std::nullopt);  // completes the play challenge, not all three
    EXPECT_EQ(play(s, "pet", 0, noon, cfg).reward, std::nullopt);
    EXPECT_EQ(play(s, "pet", 0, noon, cfg).reward, "pet");
    EXPECT_EQ(play(s, "stars", 99, noon, cfg).reward, "stars");
    // Ball, stars, pet and stars have won four cakes, which reaches the daily cap, so the score
    // that won a moment ago now gives nothing.
    EXPECT_EQ(play(s, "stars", 99, noon, cfg).reward, std::nullopt);
    EXPECT_EQ(s.bonus_left, cfg.max_bonus_per_day);
    // A new day allows new cakes.
    EXPECT_EQ(play(s, "stars", 99, noon + 86400, cfg).reward, "stars");
}

TEST(Challenges, AllThreeGiveTheBonusOnceAndStreaksCountDays) {
    LifeConfig cfg;
    // With a cap of one, the pet cake and the challenges cake compete for a single place.
    cfg.max_bonus_per_day = 1;
    LifeState s;
    Seconds day1 = at("2026-03-02T12:00:00Z");
    s.needs_at = day1;
    s.fullness = 10;
    record_talk(s, day1, cfg), record_talk(s, day1, cfg);
    EXPECT_EQ(record_talk(s, day1, cfg), std::nullopt);
    EXPECT_EQ(s.streak, 1);
    feed(s, *find_food("apple"), "didi", day1, cfg);
    play(s, "pet", 0, day1, cfg), play(s, "pet", 0, day1, cfg);
    // The third play completes the day and wins the challenges cake (the pet cake also counts toward the cap).
    auto last = play(s, "pet", 0, day1, cfg);
    EXPECT_EQ(s.xp, 90);
    EXPECT_EQ(progress_json(s, day1, cfg)["all_done"], true);
    EXPECT_EQ(last.reward, "pet");
    EXPECT_EQ(s.bonus_left, 1);
    // A fourth talk on the same day repeats a finished challenge and earns no more points.
    record_talk(s, day1, cfg);
    EXPECT_EQ(s.xp, 90);

    // These are 3 and 5 March, so 4 March passes without activity.
    Seconds day2 = day1 + 86400, day4 = day1 + 3 * 86400;
    // Yesterday's streak still shows before today's first activity, and streak_today tells that
    // today has not counted yet.
    EXPECT_EQ(progress_json(s, day2, cfg)["streak"], 1);
    EXPECT_EQ(progress_json(s, day2, cfg)["streak_today"], false);
    for (int i = 0; i < 3; ++i) record_talk(s, day2, cfg);
    EXPECT_EQ(s.streak, 2);
    // The day before was missed, so the streak reads 0 even before new activity; the talks below
    // restart it at 1, while best_streak keeps 2.
    EXPECT_EQ(progress_json(s, day4, cfg)["streak"], 0);
    for (int i = 0; i < 3; ++i) record_talk(s, day4, cfg);
    EXPECT_EQ(s.streak, 1);
    EXPECT_EQ(s.best_streak, 2);
}

TEST(Time, IsoAndDays) {
    EXPECT_EQ(iso_utc(0), "1970-01-01T00:00:00Z");
    // 2 March 2026 is day 20514 after the epoch: 20514 * 86400 + 36000 seconds for ten hours.
    EXPECT_EQ(parse_iso_utc("2026-03-02T10:00:00Z"), 1772445600);
    EXPECT_EQ(parse_iso_utc("2026-03-02 10:00"), std::nullopt);
    EXPECT_EQ(previous_day("2026-03-01"), "2026-02-28");
    EXPECT_EQ(previous_day("2028-03-01"), "2028-02-29");
    EXPECT_EQ(previous_day("2026-01-01"), "2025-12-31");
}

TEST(Text, Base64AndUtf8) {
    EXPECT_EQ(base64_decode("YWJj"), "abc");
    EXPECT_EQ(base64_decode("YWI="), "ab");
    EXPECT_EQ(base64_decode("YQ=="), "a");
    EXPECT_EQ(base64_decode(""), "");
    // Refused in turn: a length that is not a multiple of four, too much padding, data after
    // padding, a foreign character, and a data URL whose prefix was not removed.
    for (const char* bad : {"YQ=", "Y===", "YQ==YQ==", "Y*==", "data:audio/webm;base64,AAAA"})
        EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
    EXPECT_EQ(utf8_length("pâtes"), 5u);
    // The limit counts code points, not bytes: the result takes three bytes, and cutting after two
    // would split the accented letter.
    EXPECT_EQ(utf8_truncate("pâtés", 2), "pâ");
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_TRUE(is_uuid("9b2f1c3e-1a2b-4c3d-8e9f-0a1b2c3d4e5f"));
    // This one also has 36 characters, so the position of the hyphens is checked and not just the
    // length.
    EXPECT_FALSE(is_uuid("9b2f1c3e1a2b-4c3d-8e9f-0a1b2c3d4e5f0"));
}

// The edges of each length: what PostgreSQL refuses is refused here first.
TEST(Text, Utf8IsCheckedAtEveryEdge) {
    // First and last code points of each length: U+0080 and U+07FF, U+0800 and U+FFFF, U+10000 and
    // U+10FFFF, with U+D7FF and U+E000 on either side of the surrogates.
    for (const char* good : {"", "a\x7f", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                             "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "é « » ’ 🌟"})
        EXPECT_TRUE(is_valid_utf8(good)) << good;
    // Stray continuation bytes, overlong forms (E0 9F BF would be U+07FF), surrogates, values
    // above U+10FFFF (F4 90 80 80 would be U+110000), bytes that never start a character, and
    // sequences cut short.
    for (const char* bad : {"\x80", "\xBF", "\xC0\xAF", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
                            "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE2\x82", "\xE2\x82 ",
                            "\xF0\x9F\x8C", "a\xC3(b"})
        EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(std::string(bad));
}

TEST(CommandLine, OptionsPerCommand) {
    auto ok = [](std::vector<std::string> a) { return parse_args(a).options.has_value(); };
    EXPECT_TRUE(ok({}));
    EXPECT_TRUE(ok({"serve", "--listen", "127.0.0.1:0", "--data", "/tmp/x", "--test-clock"}));
    EXPECT_TRUE(ok({"--tls-cert", "c.pem", "--tls-key", "k.pem"}));
    EXPECT_TRUE(ok({"pair-code", "--account", "famille"}));
    for (const char* command : {"pair-code", "devices", "account"})
        EXPECT_EQ(parse_args({command, "--config", "s.json"}).options->config_file, "s.json") << command;
    EXPECT_EQ(parse_args({"revoke-device", "U", "--config", "s.json"}).options->config_file, "s.json");
    EXPECT_TRUE(ok({"account", "--grant", "derur", "--level", "child"}));
    // The certificate and the key are accepted only together.
    EXPECT_FALSE(ok({"--tls-cert", "c.pem"}));
    EXPECT_FALSE(ok({"--listen", "8787"}));
    EXPECT_FALSE(ok({"pair-code", "--test-clock"}));  // only the server has a test clock
    EXPECT_FALSE(ok({"pair-code", "--listen", "127.0.0.1:1"}));
    EXPECT_FALSE(ok({"account", "--level", "expert"}));
    EXPECT_FALSE(ok({"revoke-device"}));
    EXPECT_EQ(parse_args({"pair-code"}).options->account, "default");
    // The brackets separate the colons of an IPv6 address from the one before the port, and are
    // not part of the host.
    auto hp = parse_listen("[::1]:8787");
    ASSERT_TRUE(hp);
    EXPECT_EQ(hp->host, "::1");
    EXPECT_EQ(hp->port, 8787);
    // A port has 16 bits, so nothing above 65535 is accepted.
    EXPECT_FALSE(parse_listen("127.0.0.1:70000"));
}
