#include "timer_request.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

namespace reveri {

namespace {

using Words = std::vector<std::string>;

bool word_is(const Words& w, std::size_t i, std::initializer_list<const char*> set) {
    if (i >= w.size()) return false;
    return std::any_of(set.begin(), set.end(), [&](const char* s) { return w[i] == s; });
}

std::optional<int> value_in(const std::string& word, std::initializer_list<std::pair<const char*, int>> table) {
    for (const auto& [name, value] : table)
        if (word == name) return value;
    return std::nullopt;
}

std::optional<int> unit_word(const std::string& w) {
    return value_in(w, {{"un", 1}, {"une", 1}, {"deux", 2}, {"trois", 3}, {"quatre", 4}, {"cinq", 5}, {"six", 6},
                        {"sept", 7}, {"huit", 8}, {"neuf", 9}});
}

std::optional<int> tens_word(const std::string& w) {
    return value_in(w, {{"vingt", 20}, {"trente", 30}, {"quarante", 40}, {"cinquante", 50}, {"soixante", 60},
                        {"septante", 70}, {"huitante", 80}, {"octante", 80}, {"nonante", 90}});
}

// 1–19: "dix-sept" to "dix-neuf" are ten followed by a unit.
std::optional<NumberMatch> below_twenty(const Words& w, std::size_t at) {
    if (at >= w.size()) return std::nullopt;
    if (w[at] == "dix") {
        if (at + 1 < w.size())
            if (auto u = unit_word(w[at + 1]); u && *u >= 7) return NumberMatch{10 + *u, at + 2};
        return NumberMatch{10, at + 1};
    }
    if (auto v = value_in(w[at], {{"onze", 11}, {"douze", 12}, {"treize", 13}, {"quatorze", 14}, {"quinze", 15},
                                  {"seize", 16}}))
        return NumberMatch{*v, at + 1};
    if (auto u = unit_word(w[at])) return NumberMatch{*u, at + 1};
    return std::nullopt;
}

// 1–99. Soixante and quatre-vingt count on with 1–19 ("soixante-dix-sept", "quatre-vingt-quinze"),
// the other tens with 1–9; "et" may join them ("vingt et un", "soixante et onze").
std::optional<NumberMatch> below_hundred(const Words& w, std::size_t at) {
    if (at >= w.size()) return std::nullopt;
    int tens = 0;
    std::size_t next = at;
    bool counts_on_to_nineteen = false;
    if (w[at] == "quatre" && word_is(w, at + 1, {"vingt", "vingts"})) {
        tens = 80;
        next = at + 2;
        counts_on_to_nineteen = true;
    } else if (auto t = tens_word(w[at])) {
        tens = *t;
        next = at + 1;
        counts_on_to_nineteen = tens == 60;
    } else {
        return below_twenty(w, at);
    }
    std::size_t k = word_is(w, next, {"et"}) ? next + 1 : next;
    if (auto rest = below_twenty(w, k); rest && rest->value <= (counts_on_to_nineteen ? 19 : 9))
        return NumberMatch{tens + rest->value, rest->next};
    return NumberMatch{tens, next};
}

}  // namespace

std::optional<NumberMatch> read_french_number(const Words& w, std::size_t at) {
    if (at >= w.size()) return std::nullopt;
    const std::string& first = w[at];
    if (!first.empty() && first.size() <= 6 && std::all_of(first.begin(), first.end(), ::isdigit))
        return NumberMatch{std::stoi(first), at + 1};
    int hundreds = 0;
    std::size_t next = at;
    if (word_is(w, at, {"cent", "cents"})) {
        hundreds = 100;
        next = at + 1;
    } else if (auto u = unit_word(first); u && *u >= 2 && word_is(w, at + 1, {"cent", "cents"})) {
        hundreds = *u * 100;
        next = at + 2;
    }
    if (!hundreds) return below_hundred(w, at);
    if (auto rest = below_hundred(w, next)) return NumberMatch{hundreds + rest->value, rest->next};
    return NumberMatch{hundreds, next};
}

namespace {

struct Duration {
    int minutes;
    std::size_t begin, end;  // its words: [begin, end)
};

bool is_minute_unit(const Words& w, std::size_t i) { return word_is(w, i, {"min", "mn", "mins", "minute", "minutes"}); }
bool is_hour_unit(const Words& w, std::size_t i) { return word_is(w, i, {"h", "heure", "heures"}); }

// What may follow a number of hours: "et demie", "et quart", "moins le quart", or minutes
// ("une heure trente", "2 h 15", "1 heure et 10 minutes").
Duration after_hours(const Words& w, std::size_t begin, int hours, std::size_t next) {
    int minutes = hours * 60;
    if (word_is(w, next, {"et"}) && word_is(w, next + 1, {"demie", "demi"})) return {minutes + 30, begin, next + 2};
    if (word_is(w, next, {"et"}) && word_is(w, next + 1, {"quart"})) return {minutes + 15, begin, next + 2};
    if (word_is(w, next, {"moins"}) && word_is(w, next + 1, {"le"}) && word_is(w, next + 2, {"quart"}))
        return {minutes - 15, begin, next + 3};
    std::size_t k = word_is(w, next, {"et"}) ? next + 1 : next;
    if (auto extra = read_french_number(w, k); extra && extra->value < 60) {
        std::size_t end = is_minute_unit(w, extra->next) ? extra->next + 1 : extra->next;
        // "et" only joins minutes that say so: "1 heure et 2 amis" is not 62 minutes.
        if (k == next || end > extra->next) return {minutes + extra->value, begin, end};
    }
    return {minutes, begin, next};
}

// The duration written from words[i], if one starts there.
std::optional<Duration> duration_at(const Words& w, std::size_t i) {
    static const std::regex hours_minutes(R"(^(\d{1,3})h(\d{1,2})?$)");
    static const std::regex glued_minutes(R"(^(\d{1,3})(min|mn|mins|minute|minutes)$)");
    std::smatch m;
    if (std::regex_match(w[i], m, hours_minutes)) {
        if (m[2].matched) return Duration{std::stoi(m[1]) * 60 + std::stoi(m[2]), i, i + 1};
        return after_hours(w, i, std::stoi(m[1]), i + 1);
    }
    if (std::regex_match(w[i], m, glued_minutes)) return Duration{std::stoi(m[1]), i, i + 1};
    // "une demi-heure"
    std::size_t k = word_is(w, i, {"une", "un"}) ? i + 1 : i;
    if (word_is(w, k, {"demi", "demie"}) && word_is(w, k + 1, {"heure"})) return Duration{30, i, k + 2};
    // "un quart d'heure", "trois quarts d'heure"
    if (word_is(w, i, {"quart"}) && word_is(w, i + 1, {"d"}) && word_is(w, i + 2, {"heure"})) return Duration{15, i, i + 3};
    auto n = read_french_number(w, i);
    if (!n) return std::nullopt;
    if (word_is(w, n->next, {"quart", "quarts"}) && word_is(w, n->next + 1, {"d"}) && word_is(w, n->next + 2, {"heure"}))
        return Duration{n->value * 15, i, n->next + 3};
    if (is_minute_unit(w, n->next)) return Duration{n->value, i, n->next + 1};
    if (is_hour_unit(w, n->next)) return after_hours(w, i, n->value, n->next + 1);
    return std::nullopt;
}

// The first duration of the message that is not a time of day ("à 3 heures", "vers 5 h").
std::optional<Duration> find_duration(const Words& w) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        auto d = duration_at(w, i);
        if (!d) continue;
        if (i > 0 && word_is(w, i - 1, {"a", "vers"})) {
            i = d->end - 1;
            continue;
        }
        return d;
    }
    return std::nullopt;
}

// Where the words that ask for a countdown end, or nothing when the message asks for none.
std::optional<std::size_t> request_end(const Words& w) {
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (word_is(w, i, {"minuteur", "minuteurs", "minuterie", "timer", "chrono", "chronometre", "decompte", "alarme",
                           "reveil"}))
            return i + 1;
        if (word_is(w, i, {"compte"}) && word_is(w, i + 1, {"a"}) && word_is(w, i + 2, {"rebours"})) return i + 3;
        // A reminder asked of the companion: "rappelle-moi", "tu me préviens", not "je me rappelle".
        if (word_is(w, i, {"rappelle", "rappelez", "rappeler", "previens", "prevenez", "prevenir", "reveille",
                           "reveillez", "reveiller"})) {
            if (word_is(w, i + 1, {"moi", "nous"})) return i + 2;
            if (i > 0 && word_is(w, i - 1, {"me", "m", "nous"}) && !(i > 1 && word_is(w, i - 2, {"je", "on"})))
                return i + 1;
        }
    }
    return std::nullopt;
}

// The end of a reason without the politeness that closes it ("… s'il te plaît", "stp", "merci").
std::size_t without_politeness(const Words& w, std::size_t begin, std::size_t end) {
    for (;;) {
        if (end > begin && word_is(w, end - 1, {"stp", "svp", "merci", "please"})) {
            --end;
        } else if (end >= begin + 4 && word_is(w, end - 4, {"s"}) && word_is(w, end - 3, {"il"}) &&
                   word_is(w, end - 2, {"te", "vous"}) && word_is(w, end - 1, {"plait"})) {
            end -= 4;
        } else {
            return end;
        }
    }
}

bool is_reason_marker(const Words& w, std::size_t i) { return word_is(w, i, {"pour", "de", "d"}); }

std::string reason_text(std::string_view raw, const std::vector<Token>& t, std::size_t begin, std::size_t end) {
    if (begin >= end) return {};
    return utf8_truncate(raw.substr(t[begin].begin, t[end - 1].end - t[begin].begin), 80);
}

}  // namespace

std::optional<TimerRequest> read_timer_request(std::string_view raw, const std::vector<Token>& tokens) {
    Words w;
    for (const auto& t : tokens) w.push_back(t.norm);
    auto asked = request_end(w);
    if (!asked) return std::nullopt;
    auto d = find_duration(w);
    if (!d) return std::nullopt;

    TimerRequest request{d->minutes, {}};
    // Said before the duration: "un minuteur pour les pâtes de 10 minutes",
    // "rappelle-moi de sortir le gâteau dans 20 minutes".
    if (*asked < d->begin) {
        std::size_t lead_in = word_is(w, d->begin - 1, {"de", "d", "dans", "pendant", "en"}) ? d->begin - 1 : d->begin;
        for (std::size_t m = *asked; m < lead_in; ++m) {
            if (!is_reason_marker(w, m)) continue;
            request.reason = reason_text(raw, tokens, m + 1, without_politeness(w, m + 1, lead_in));
            break;
        }
    }
    // Said after it: "un minuteur de 10 minutes pour les pâtes".
    if (request.reason.empty()) {
        for (std::size_t m = d->end; m < w.size(); ++m) {
            if (!is_reason_marker(w, m)) continue;
            request.reason = reason_text(raw, tokens, m + 1, without_politeness(w, m + 1, w.size()));
            break;
        }
    }
    return request;
}

}  // namespace reveri
