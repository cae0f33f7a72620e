#include "logic.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace reveri {

namespace {

std::string random_code(std::size_t n) {
    std::string bytes = random_bytes(n * 2);
    std::string out;
    out.reserve(n);
    // Two random bytes per character keep the modulo bias negligible.
    for (std::size_t i = 0; i < n; ++i) {
        unsigned v = (static_cast<unsigned char>(bytes[2 * i]) << 8) |
                     static_cast<unsigned char>(bytes[2 * i + 1]);
        out.push_back(kCodeAlphabet[v % kCodeAlphabet.size()]);
    }
    return out;
}

bool in_alphabet(char c) { return kCodeAlphabet.find(c) != std::string_view::npos; }

double round2(double v) { return std::round(v * 100.0) / 100.0; }

}  // namespace

std::string new_pairing_code() {
    std::string r = random_code(8);
    return "REVERI-" + r.substr(0, 4) + "-" + r.substr(4);
}

std::optional<std::string> normalize_pairing_code(std::string_view typed) {
    std::string s = trim(typed);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (s.size() != 16 || s.compare(0, 7, "REVERI-") != 0 || s[11] != '-') return std::nullopt;
    for (std::size_t i : {7, 8, 9, 10, 12, 13, 14, 15})
        if (!in_alphabet(s[i])) return std::nullopt;
    return s;
}

std::string new_friend_code() { return random_code(6); }

std::optional<std::string> normalize_friend_code(std::string_view typed) {
    std::string s;
    for (char c : typed)
        if (std::isalnum(static_cast<unsigned char>(c)))
            s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (s.size() != 6) return std::nullopt;
    return s;
}

std::string new_device_token() { return hex(random_bytes(32)); }

std::optional<std::string> conversation_title(std::string_view typed) {
    std::string title = utf8_truncate(trim(typed), kTitleMaxChars);
    if (title.empty()) return std::nullopt;
    return title;
}

Paging parse_paging(const std::string& page, const std::string& per_page, int default_per_page,
                    int max_per_page) {
    auto parse = [](const std::string& s, int fallback) {
        if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), ::isdigit)) return fallback;
        int v = std::stoi(s);
        return v < 1 ? fallback : v;
    };
    Paging p;
    p.page = parse(page, 1);
    p.per_page = std::clamp(parse(per_page, default_per_page), 1, max_per_page);
    return p;
}

// ---- foods and challenges ---------------------------------------------------

const std::vector<Food>& foods() {
    static const std::vector<Food> list = {
        {"cupcake", "Petit gâteau", "🧁"}, {"cookie", "Cookie", "🍪"},
        {"donut", "Beignet", "🍩"},       {"croissant", "Croissant", "🥐"},
        {"strawberry", "Fraise", "🍓"},   {"apple", "Pomme", "🍎"},
        {"pancake", "Crêpe", "🥞"},       {"chocolate", "Chocolat", "🍫"},
    };
    return list;
}

const Food* find_food(std::string_view key) {
    for (const auto& f : foods())
        if (f.key == key) return &f;
    return nullptr;
}

namespace {
const std::vector<std::pair<std::string, std::string>>& favorites() {
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"didi", "cupcake"},   {"ruzo", "cookie"},   {"vuzor", "donut"},   {"football", "croissant"},
        {"voru", "strawberry"}, {"feuille", "apple"}, {"derur", "chocolate"},
    };
    return list;
}
}  // namespace

std::string canonical_appearance(std::string_view appearance) {
    if (appearance == "byte") return "ruzo";
    return std::string(appearance);
}

std::string favorite_food(std::string_view appearance) {
    const std::string id = canonical_appearance(appearance);
    for (const auto& [a, f] : favorites())
        if (a == id) return f;
    return {};
}

nlohmann::json favorites_json() {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [a, f] : favorites()) out[a] = f;
    return out;
}

const std::vector<ChallengeDef>& challenge_defs() {
    static const std::vector<ChallengeDef> list = {
        {"feed", "Nourrir ton compagnon", "🧁", 1},
        {"play", "Jouer 3 fois avec lui", "🎾", 3},
        {"talk", "Discuter avec lui", "💬", 3},
    };
    return list;
}

namespace {

int& progress_of(LifeState& s, const std::string& key) {
    if (key == "feed") return s.feed_progress;
    if (key == "play") return s.play_progress;
    return s.talk_progress;
}

int progress_of(const LifeState& s, const std::string& key) {
    return progress_of(const_cast<LifeState&>(s), key);
}

bool all_done(const LifeState& s) {
    for (const auto& c : challenge_defs())
        if (progress_of(s, c.key) < c.target) return false;
    return true;
}

bool award_cake(LifeState& s, const LifeConfig& cfg) {
    if (s.bonus_won_today >= cfg.max_bonus_per_day) return false;
    ++s.bonus_won_today;
    ++s.bonus_left;
    return true;
}

// Counts one step of a challenge; grants XP, streak and the all-done cake.
std::optional<std::string> step_challenge(LifeState& s, const std::string& key, Seconds now,
                                          const LifeConfig& cfg) {
    const ChallengeDef* def = nullptr;
    for (const auto& c : challenge_defs())
        if (c.key == key) def = &c;
    if (!def) return std::nullopt;
    int& p = progress_of(s, key);
    if (p >= def->target) return std::nullopt;
    ++p;
    if (p < def->target) return std::nullopt;

    s.xp += cfg.xp_per_challenge;
    std::string today = local_day(now);
    if (s.streak_day != today) {
        s.streak = (s.streak_day == previous_day(today)) ? s.streak + 1 : 1;
        s.streak_day = today;
        s.best_streak = std::max(s.best_streak, s.streak);
    }
    if (all_done(s) && !s.all_done_rewarded) {
        s.all_done_rewarded = true;
        s.xp += cfg.xp_bonus_all;
        if (award_cake(s, cfg)) return std::string("challenges");
    }
    return std::nullopt;
}

}  // namespace

bool is_night(Seconds now, const LifeConfig& cfg) {
    int h = local_hour(now);
    if (cfg.night_start_hour > cfg.night_end_hour)
        return h >= cfg.night_start_hour || h < cfg.night_end_hour;
    return h >= cfg.night_start_hour && h < cfg.night_end_hour;
}

void advance_life(LifeState& s, Seconds now, const LifeConfig& cfg) {
    if (now > s.needs_at) {
        double hours = static_cast<double>(now - s.needs_at) / 3600.0;
        s.fullness = std::max(0.0, s.fullness - hours * cfg.hunger_per_hour);
        s.fun = std::max(0.0, s.fun - hours * cfg.boredom_per_hour);
        s.needs_at = now;
    }
    std::string today = local_day(now);
    if (s.pantry_day != today) {
        // Daily cakes do not pile up; cakes won by playing are kept.
        s.pantry_day = today;
        s.daily_left = cfg.pantry_capacity;
    }
    if (s.activity_day != today) {
        s.activity_day = today;
        s.bonus_won_today = 0;
        s.ball_catches = 0;
        s.caresses = 0;
        s.feed_progress = s.play_progress = s.talk_progress = 0;
        s.all_done_rewarded = false;
    }
}

nlohmann::json needs_json(const LifeState& s, Seconds now, const LifeConfig& cfg) {
    nlohmann::json foods_list = nlohmann::json::array();
    for (const auto& f : foods()) foods_list.push_back({{"key", f.key}, {"name", f.name}, {"emoji", f.emoji}});
    return {
        {"computed_at", iso_utc(s.needs_at)},
        {"fullness", round2(s.fullness)},
        {"hunger_per_hour", cfg.hunger_per_hour},
        {"fun", round2(s.fun)},
        {"boredom_per_hour", cfg.boredom_per_hour},
        {"sleepy", is_night(now, cfg)},
        {"pantry",
         {{"remaining", s.daily_left + s.bonus_left},
          {"capacity", cfg.pantry_capacity},
          {"bonus", s.bonus_left},
          {"bonus_won_today", s.bonus_won_today},
          {"max_bonus_per_day", cfg.max_bonus_per_day}}},
        {"foods", foods_list},
        {"favorites", favorites_json()},
    };
}

Level level_for_xp(long long xp) {
    // Level n starts at 50·n·(n−1) XP: 0, 100, 300, 600, 1000…
    int n = 1;
    while (50LL * (n + 1) * n <= xp) ++n;
    return {n, 50LL * n * (n - 1), 50LL * (n + 1) * n};
}

nlohmann::json progress_json(const LifeState& s, Seconds now, const LifeConfig& cfg) {
    std::string today = local_day(now);
    bool counting = s.streak_day == today || s.streak_day == previous_day(today);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& c : challenge_defs()) {
        int p = std::min(progress_of(s, c.key), c.target);
        list.push_back({{"key", c.key},
                        {"label", c.label},
                        {"emoji", c.emoji},
                        {"done", p >= c.target},
                        {"progress", p},
                        {"target", c.target}});
    }
    Level lv = level_for_xp(s.xp);
    return {
        {"date", today},
        {"level", lv.level},
        {"xp", s.xp},
        {"level_xp", lv.level_xp},
        {"next_level_xp", lv.next_level_xp},
        {"streak", counting ? s.streak : 0},
        {"streak_today", s.streak_day == today},
        {"best_streak", s.best_streak},
        {"all_done", all_done(s)},
        {"xp_per_challenge", cfg.xp_per_challenge},
        {"xp_bonus_all", cfg.xp_bonus_all},
        {"challenges", list},
    };
}

FeedResult feed(LifeState& s, const Food& food, std::string_view appearance, Seconds now,
                const LifeConfig& cfg) {
    advance_life(s, now, cfg);
    FeedResult r;
    r.favorite = favorite_food(appearance) == food.key;
    if (s.daily_left + s.bonus_left <= 0) {
        r.outcome = "pantry_empty";
        return r;
    }
    if (s.fullness >= cfg.full_threshold) {
        r.outcome = "full";
        return r;
    }
    // The day's cakes go first so that won cakes stay visible as a bonus.
    if (s.daily_left > 0)
        --s.daily_left;
    else
        --s.bonus_left;
    s.fullness = std::min(100.0, s.fullness + (r.favorite ? cfg.favorite_meal_points : cfg.meal_points));
    r.outcome = "eaten";
    step_challenge(s, "feed", now, cfg);
    return r;
}

PlayResult play(LifeState& s, std::string_view activity, int score, Seconds now,
                const LifeConfig& cfg) {
    advance_life(s, now, cfg);
    PlayResult r;
    if (is_night(now, cfg)) {
        r.outcome = "sleepy";
        return r;
    }
    r.outcome = "played";
    double points = 0;
    std::optional<std::string> reward;
    if (activity == "ball") {
        points = 6;
        if (++s.ball_catches % cfg.ball_catches_per_cake == 0 && award_cake(s, cfg)) reward = "ball";
    } else if (activity == "pet") {
        points = 4;
        if (++s.caresses % cfg.caresses_per_cake == 0 && award_cake(s, cfg)) reward = "pet";
    } else {  // stars
        points = std::clamp(score / 2.0, 3.0, 25.0);
        if (score >= cfg.star_points_for_cake && award_cake(s, cfg)) reward = "stars";
    }
    double before = s.fun;
    s.fun = std::min(100.0, s.fun + points);
    r.gained = round2(s.fun - before);
    auto challenge_reward = step_challenge(s, "play", now, cfg);
    r.reward = reward ? reward : challenge_reward;
    return r;
}

std::optional<std::string> record_talk(LifeState& s, Seconds now, const LifeConfig& cfg) {
    advance_life(s, now, cfg);
    return step_challenge(s, "talk", now, cfg);
}

}  // namespace reveri
