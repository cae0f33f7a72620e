// Query words, lower-casing and ranking.
#include "files/search.h"
#include "files/text.h"

#include <gtest/gtest.h>

namespace reveri::files {
namespace {

using Words = std::vector<std::string>;

TEST(LowercaseText, MapsEachCharacterOnItsOwn)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"FACTURE Été", "facture été"},
        {"ÀÉÎÕÜÇ", "àéîõüç"},
        {"İstanbul", "i\u0307stanbul"}, // full mapping: two characters
        {"ΣΑΣ", "σασ"},                 // no final-sigma context rule
        {"ǅ", "ǆ"},
        {"a\xff" "b", "a\uFFFD" "b"},   // invalid byte replaced
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(lowercaseText(in), out) << in;
}

TEST(TokenizeQuery, KeepsUpToFourUsefulWords)
{
    const std::vector<std::pair<std::string, Words>> cases = {
        {"Factures eau 2024 mars avril", {"facture", "eau", "2024", "mar"}},
        {"les des sur", {}},
        {"a b", {}},
        {"Mon CV pour une banque", {"banque"}},
        {"bus ssss ss", {"bus", "sss"}},          // a final s goes only when 3 characters remain
        {"été éé", {"été"}},                       // characters, not bytes
        {"   rapport\t\n annuel  ", {"rapport", "annuel"}},
        {"facture\u00A0eau\u3000gaz", {"facture", "eau", "gaz"}}, // Unicode white space splits
        {"LES Photos", {"photo"}},                 // stop words after lower-casing
        {"un deux trois quatre cinq six", {"deux", "troi", "quatre", "cinq"}},
    };
    for (const auto& [query, words] : cases) EXPECT_EQ(tokenizeQuery(query), words) << query;
}

TEST(MatchRank, PrefersTheNameItself)
{
    struct Case {
        std::string name;
        Words words;
        int rank;
    };
    const std::vector<Case> cases = {
        {"facture eau.pdf", {"facture"}, 0},      // head is the word
        {"facture-2024.pdf", {"facture"}, 1},     // starts with the first word
        {"ma facture.pdf", {"facture"}, 2},
        {"factures 2024.pdf", {"facture"}, 0},    // head without its plural s
        {"facture eau", {"facture", "eau"}, 0},   // whole name equals the words
        {"facture eau 2024.pdf", {"facture", "eau"}, 0}, // head before the last space
        {"facture", {"facture"}, 0},
        {"facture.pdf", {"facture"}, 1},
        {" facture ", {"facture"}, 0},
        {"eau facture.pdf", {"facture", "eau"}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(matchRank(c.name, c.words), c.rank) << c.name;
}

} // namespace
} // namespace reveri::files
