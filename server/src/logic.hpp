// Rules of the account server that need no storage or network.
#pragma once

#include "util.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace reveri {

// ---- codes -----------------------------------------------------------------

// Letters and digits that cannot be mistaken for one another (no 0/O, 1/I/L).
inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

std::string new_pairing_code();  // REVERI-XXXX-XXXX
// Upper-cases and trims; gives the canonical code or nothing when the form is wrong.
std::optional<std::string> normalize_pairing_code(std::string_view typed);
std::string new_friend_code();  // 6 characters
// Keeps letters and digits, upper-cased; nothing unless 6 remain.
std::optional<std::string> normalize_friend_code(std::string_view typed);
std::string new_device_token();  // 256 random bits, hex

// ---- paging ----------------------------------------------------------------

struct Paging {
    int page = 1;
    int per_page = 20;
    long long offset() const { return static_cast<long long>(page - 1) * per_page; }
};
// Reads "page" and "per_page" query values; bad or missing values fall back,
// per_page is clamped to [1, max_per_page].
Paging parse_paging(const std::string& page, const std::string& per_page, int default_per_page,
                    int max_per_page);

// ---- conversations ----------------------------------------------------------

// As many characters as the companion's rename field takes, so a typed title is kept whole.
inline constexpr std::size_t kTitleMaxChars = 255;
// A title as kept: trimmed and cut at kTitleMaxChars characters; nothing when blank.
std::optional<std::string> conversation_title(std::string_view typed);

// ---- companion life ---------------------------------------------------------

struct LifeConfig {
    double hunger_per_hour = 4.0;
    double boredom_per_hour = 6.0;
    int pantry_capacity = 5;
    int max_bonus_per_day = 4;
    int night_start_hour = 22;  // sleepy from this local hour…
    int night_end_hour = 8;     // …until this one
    double meal_points = 25.0;
    double favorite_meal_points = 35.0;
    double full_threshold = 90.0;  // no appetite at or above this fullness
    int xp_per_challenge = 20;
    int xp_bonus_all = 30;
    int ball_catches_per_cake = 5;
    int star_points_for_cake = 15;
    int caresses_per_cake = 3;
};

struct Food {
    std::string key, name, emoji;
};
const std::vector<Food>& foods();
const Food* find_food(std::string_view key);
// The id an appearance goes by today: `byte` is Ruzo's former id, still found in old data and requests.
std::string canonical_appearance(std::string_view appearance);
// Favourite food key of an appearance, empty when it has none.
std::string favorite_food(std::string_view appearance);
nlohmann::json favorites_json();

struct ChallengeDef {
    std::string key, label, emoji;
    int target;
};
const std::vector<ChallengeDef>& challenge_defs();

// Everything the server keeps about one companion's life.
struct LifeState {
    double fullness = 70;
    double fun = 70;
    Seconds needs_at = 0;  // when fullness and fun were true

    std::string pantry_day;  // day the daily cakes last arrived
    int daily_left = 0;
    int bonus_left = 0;

    std::string activity_day;  // day the counters below belong to
    int bonus_won_today = 0;
    int ball_catches = 0;
    int caresses = 0;
    int feed_progress = 0;
    int play_progress = 0;
    int talk_progress = 0;
    bool all_done_rewarded = false;

    long long xp = 0;
    int streak = 0;
    std::string streak_day;  // last day with a challenge done
    int best_streak = 0;
};

// Brings the state to `now`: needs decay, daily cakes at midnight, daily counters.
void advance_life(LifeState& s, Seconds now, const LifeConfig& cfg);
bool is_night(Seconds now, const LifeConfig& cfg);

nlohmann::json needs_json(const LifeState& s, Seconds now, const LifeConfig& cfg);
nlohmann::json progress_json(const LifeState& s, Seconds now, const LifeConfig& cfg);

struct Level {
    int level;
    long long level_xp, next_level_xp;
};
Level level_for_xp(long long xp);

struct FeedResult {
    std::string outcome;  // pantry_empty, full, eaten
    bool favorite = false;
};
FeedResult feed(LifeState& s, const Food& food, std::string_view appearance, Seconds now,
                const LifeConfig& cfg);

struct PlayResult {
    std::string outcome;  // sleepy or played
    double gained = 0;
    std::optional<std::string> reward;  // what earned a cake
};
PlayResult play(LifeState& s, std::string_view activity, int score, Seconds now,
                const LifeConfig& cfg);

// A chat message sent by the user counts toward the talk challenge.
std::optional<std::string> record_talk(LifeState& s, Seconds now, const LifeConfig& cfg);

}  // namespace reveri
