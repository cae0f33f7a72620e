// Countdowns asked for in French: numbers in words, durations, reasons, and
// durations in ordinary talk that ask for nothing.
#include "assistant.hpp"
#include "timer_request.hpp"

#include <gtest/gtest.h>

#include <array>

using namespace reveri;
using nlohmann::json;

namespace {

// The normalised form of each token, which is the input read_french_number works on.
std::vector<std::string> folded_words(std::string_view text) {
    std::vector<std::string> words;
    for (const auto& t : tokenize(text)) words.push_back(t.norm);
    return words;
}

// How a French speaker writes 1–199 (traditional spelling, "et" before un and onze).
std::string spelled(int n) {
    // Entry 0 is a placeholder so that the index equals the number.
    static const std::array<const char*, 20> small = {
        "",       "un",       "deux",   "trois", "quatre",   "cinq",     "six",      "sept",     "huit",     "neuf",
        "dix",    "onze",     "douze",  "treize", "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf"};
    // Stops at sixty because 70 to 99 are built from soixante and quatre-vingt before this table
    // is consulted.
    static const std::array<const char*, 7> tens = {"", "", "vingt", "trente", "quarante", "cinquante", "soixante"};
    // Exactly 100 is answered apart, or it would end in a space. Above it the rest is spelled by
    // the same rules: 180 gives "cent " and then "quatre-vingts".
    if (n >= 100) return n == 100 ? "cent" : "cent " + spelled(n - 100);
    if (n < 20) return small[static_cast<std::size_t>(n)];
    int t = n / 10, u = n % 10;
    // The seventies count on from sixty with 10 to 19: 75 takes small[15], "soixante-quinze". Only
    // 71 uses "et".
    if (t == 7) return u == 1 ? "soixante et onze" : std::string("soixante-") + small[static_cast<std::size_t>(10 + u)];
    // The final s belongs to 80 alone, and 81 takes no "et": "quatre-vingt-un".
    if (t == 8) return u == 0 ? "quatre-vingts" : std::string("quatre-vingt-") + small[static_cast<std::size_t>(u)];
    // Same counting on from eighty: 91 takes small[11], "quatre-vingt-onze".
    if (t == 9) return std::string("quatre-vingt-") + small[static_cast<std::size_t>(10 + u)];
    if (u == 0) return tens[static_cast<std::size_t>(t)];
    // 21 becomes "vingt et un" and 22 "vingt-deux".
    return std::string(tens[static_cast<std::size_t>(t)]) + (u == 1 ? " et un" : "-") + (u == 1 ? "" : small[static_cast<std::size_t>(u)]);
}

}  // namespace

// Checks both the value and where reading stopped, since a number cut short could leave a part of
// itself to be taken for the next word. The range ends at 180, the longest countdown the companion
// test below sees offered.
TEST(FrenchNumbers, EveryCountdownLengthInWordsReadsWhole) {
    for (int n = 1; n <= 180; ++n) {
        const std::string text = spelled(n) + " minutes";
        const auto words = folded_words(text);
        // Reading starts at word 0; next is the index of the first word after the number.
        auto read = read_french_number(words, 0);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->value, n) << text;
        EXPECT_EQ(words[read->next], "minutes") << text;  // the whole number was taken
    }
}

// Digits, missing or extra hyphens, the regional forms for 70, 80 and 90, and the feminine "une"
// must all give the same values as the traditional spelling.
TEST(FrenchNumbers, OtherWaysOfWritingThem) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"17", 17},          {"vingt-et-un", 21},    {"vingt un", 21},      {"soixante-et-onze", 71},
        {"soixante dix", 70}, {"quatre vingt", 80},  {"septante-cinq", 75}, {"huitante", 80},
        {"octante-deux", 82}, {"nonante-neuf", 99},  {"deux cents", 200},   {"cent quatre-vingt-dix-neuf", 199},
        {"une", 1},
    };
    for (const auto& [text, value] : cases) {
        auto read = read_french_number(folded_words(text), 0);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->value, value) << text;
    }
    // "et" joins numbers but is none by itself, and "vingtaine" only begins like one.
    for (const char* text : {"minutes", "et", "vingtaine", ""}) EXPECT_FALSE(read_french_number(folded_words(text), 0)) << text;
}

TEST(TimerRequests, DurationAndReasonAsAsked) {
    struct Case {
        const char* text;
        std::optional<int> minutes;  // none: no timer is offered
        const char* reason;
    };
    // Hours are converted to minutes before comparison: "2 h 15" is 2 × 60 + 15 = 135, and "deux
    // heures moins le quart" is 120 − 15 = 105. Expected reasons keep their accents but lose the
    // linking word and any closing politeness such as "stp".
    const std::vector<Case> cases = {
        // numbers and units
        {"mets un minuteur de dix-sept minutes", 17, ""},
        {"minuteur soixante-dix minutes", 70, ""},
        {"minuteur de soixante-dix-neuf minutes", 79, ""},
        {"un chrono de quatre-vingt-quinze minutes", 95, ""},
        {"minuteur de cent vingt minutes", 120, ""},
        {"minuteur de 45 min", 45, ""},
        {"minuteur de 45min", 45, ""},
        {"lance un chrono de 1h30", 90, ""},
        {"lance un chrono de 2 h 15", 135, ""},
        {"minuteur d’une heure", 60, ""},
        {"minuteur d'une heure et demie", 90, ""},
        {"minuteur d'une heure trente", 90, ""},
        {"minuteur d'une heure et 10 minutes", 70, ""},
        {"minuteur de deux heures moins le quart", 105, ""},
        {"minuteur d'une demi-heure", 30, ""},
        {"minuteur d'un quart d'heure", 15, ""},
        {"minuteur de trois quarts d’heure", 45, ""},
        {"mets un minuteur de 5 heures", 300, ""},  // offered as asked; the companion then declines it
        // reasons, before or after the duration
        {"un minuteur pour les pâtes de 10 minutes", 10, "les pâtes"},
        {"mets un minuteur de 10 minutes pour les pâtes", 10, "les pâtes"},
        {"mets un minuteur de 10 minutes pour les pâtes s’il te plaît !", 10, "les pâtes"},
        {"un minuteur de cuisson de 8 minutes", 8, "cuisson"},
        {"rappelle-moi de sortir le gâteau dans vingt minutes", 20, "sortir le gâteau"},
        {"Rappelle-moi dans une demi-heure de sortir le gâteau !", 30, "sortir le gâteau"},
        {"dans 10 minutes, rappelle-moi d’appeler mamie stp", 10, "appeler mamie"},
        {"tu peux me prévenir dans un quart d'heure pour mes devoirs ?", 15, "mes devoirs"},
        {"compte à rebours de 3 minutes", 3, ""},
        // a duration in ordinary talk, or a time of day, asks for nothing
        {"je pars dans 10 minutes", std::nullopt, ""},
        {"le film commence dans vingt minutes", std::nullopt, ""},
        {"je me rappelle qu'on est partis dans 10 minutes", std::nullopt, ""},
        {"réveille-moi à 7 heures", std::nullopt, ""},
        {"mets un minuteur", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Names the sentence in every failure of this round.
        SCOPED_TRACE(c.text);
        // The reader gets the sentence both as written and as tokens.
        auto request = read_timer_request(c.text, tokenize(c.text));
        // Presence is compared first, so that the values below are read only when both sides have
        // one.
        ASSERT_EQ(request.has_value(), c.minutes.has_value());
        if (!request) continue;
        EXPECT_EQ(request->minutes, *c.minutes);
        EXPECT_EQ(request->reason, c.reason);
    }
}

// Reading a duration and offering it are separate steps. 180 minutes gets a button, 181 is
// understood but declined, and ordinary talk gets neither button nor refusal.
TEST(TimerRequests, TheCompanionOffersOnlyWhatACountdownAccepts) {
    struct Case {
        const char* text;
        // Compared as a whole, so the case without a reason also requires that the action has no
        // "reason" member.
        json action;  // null: no timer button
        bool declined;
    };
    const std::vector<Case> cases = {
        {"mets un minuteur de quatre-vingt-quinze minutes pour le pain",
         {{"type", "timer"}, {"label", "Minuteur 95 min"}, {"minutes", 95}, {"reason", "le pain"}}, false},
        {"minuteur de cent quatre-vingts minutes", {{"type", "timer"}, {"label", "Minuteur 180 min"}, {"minutes", 180}}, false},
        {"minuteur de cent quatre-vingt-une minutes", nullptr, true},
        {"je pars dans 10 minutes", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Understanding u = understand(c.text);
        // Otherwise exactly one action is expected, with nothing beside it.
        if (c.action.is_null()) EXPECT_TRUE(u.actions.empty());
        else EXPECT_EQ(u.actions, std::vector<json>{c.action});
        // The refusal is what tells a countdown that is too long from a sentence that asks for
        // none, as both leave the actions empty.
        EXPECT_EQ(u.refusal.has_value(), c.declined);
    }
}
