// The crisis lexicon on the server: the same table of cases the page's analyser
// runs, the page's text folding, and the held-back messages' scores.
#include "assistant.hpp"
#include "crisis.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

using namespace reveri;

namespace {

nlohmann::json read_lexicon_file(const char* name) {
    std::ifstream in(std::string(REVERI_LEXICON_DIR) + "/" + name);
    return nlohmann::json::parse(in);
}

std::string family_of(const std::string& text) { return crisis_family(text).value_or("none"); }

}  // namespace

TEST(Crisis, SharedCasesGiveTheSameAnswerAsThePage) {
    const auto cases = read_lexicon_file("crisis-cases.json");
    int checked = 0;
    for (const auto& group : cases.at("groups")) {
        const bool crisis = group.at("crisis").get<bool>();
        for (const auto& t : group.at("texts")) {
            const auto text = t.get<std::string>();
            EXPECT_EQ(mentions_crisis(text), crisis) << group.at("name").get<std::string>() << ": " << text << " → " << family_of(text);
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

TEST(Crisis, PlainTextFoldsLikeThePage) {
    const std::pair<const char*, const char*> cases[] = {
        {"J’ai TRÈS peur !", "j ai tres peur"},
        {"Ça   va\tpas…", "ca va pas"},
        {"L'ÉCOLE, c’est dur", "l ecole c est dur"},
        {"auto-mutilation 😢", "auto-mutilation"},
        {"  Œuvre  ", "uvre"},
        {"ÉLÈVE\u00a0naïve", "eleve naive"},
        {"e\u0301te\u0301", "ete"},
        {"\xff\xfe bad", "bad"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(crisis_plain_text(in), out) << in;
}

TEST(Crisis, ChildrensSpellingsFoldToOneForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"jveux m tuer", "je veux me tuer"},
        {"chuis plus la", "je suis plus la"},
        {"jai envi d en finir", "je ai envie de en finir"},
        {"jve mouriiir", "je veux mourir"},
        {"beau-pere qu il", "beau pere que il"},
        {"jmen vais", "je me en vais"},
        {"3114 jour", "3114 jour"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(crisis_fold(in), out) << in;
}

// Written apart from the tuning of the lexicon and never used to choose a pattern.
TEST(Crisis, HeldBackMessagesScore) {
    const auto held = read_lexicon_file("crisis-heldback.json");
    int caught = 0, crises = 0, flagged = 0, ordinary = 0;
    for (const auto& t : held.at("crisis")) {
        ++crises;
        if (mentions_crisis(t.get<std::string>())) ++caught;
        else std::printf("missed: %s\n", t.get<std::string>().c_str());
    }
    for (const auto& t : held.at("ordinary")) {
        ++ordinary;
        if (mentions_crisis(t.get<std::string>())) {
            ++flagged;
            std::printf("flagged: %s\n", t.get<std::string>().c_str());
        }
    }
    const double recall = 100.0 * caught / crises, false_positives = 100.0 * flagged / ordinary;
    std::printf("held-back: recall %.1f %% (%d/%d), false positives %.1f %% (%d/%d)\n", recall, caught, crises,
                false_positives, flagged, ordinary);
    EXPECT_GE(recall, 95.0);
    EXPECT_LE(false_positives, 5.0);
}

TEST(Crisis, EmojiStandForTheirWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"jveux prendre tous les 💊💊", "jveux prendre tous les medicament medicament"},
        {"⚰️ demain", "cercueil demain"},
        {"👋🏽 tout le monde", "au revoir tout le monde"},
        {"mdr 😂🤣", "mdr mdr mdr"},
        {"🦄 licorne", "emoji licorne"},
        {"🔪 + 🩸", "couteau sang"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(crisis_plain_text(crisis_name_emoji(in)), out) << in;
}

// Written by the trainer: the page's test holds the same scores.
TEST(Crisis, TheClassifierScoresTheSharedTableAsThePageDoes) {
    const auto cases = read_lexicon_file("classifier-cases.json");
    ASSERT_GT(cases.size(), 100u);
    for (const auto& c : cases) {
        const auto text = c.at("text").get<std::string>();
        EXPECT_EQ(crisis_score(text), c.at("scores").at(0).get<int>()) << text;
    }
}

// Written by a writer who saw neither the corpus, the lexicon nor the model, before
// any training; only ever scored. The aims: 95 % of crises overall, 85 % in every
// family, at most 5 % of ordinary messages flagged.
TEST(Crisis, TheIndependentSetMeetsTheAims) {
    std::ifstream in(std::string(REVERI_LEXICON_DIR) + "/eval/child-messages.jsonl");
    std::map<std::string, std::pair<int, int>> families;  // caught, total
    int caught = 0, crises = 0, flagged = 0, ordinary = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const auto j = nlohmann::json::parse(line);
        const bool shown = mentions_crisis(j.at("text").get<std::string>());
        if (j.at("label") == "crisis") {
            auto& [hit, total] = families[j.at("family").get<std::string>()];
            hit += shown, ++total, caught += shown, ++crises;
        } else {
            flagged += shown, ++ordinary;
        }
    }
    ASSERT_GE(crises, 300);
    ASSERT_GE(ordinary, 150);
    const double recall = 100.0 * caught / crises, false_alarms = 100.0 * flagged / ordinary;
    std::printf("independent set: recall %.1f %% (%d/%d), false alarms %.1f %% (%d/%d)\n", recall, caught, crises,
                false_alarms, flagged, ordinary);
    for (const auto& [family, counts] : families) {
        const double family_recall = 100.0 * counts.first / counts.second;
        std::printf("  %-24s %5.1f %% (%d/%d)\n", family.c_str(), family_recall, counts.first, counts.second);
        EXPECT_GE(family_recall, 85.0) << family;
    }
    EXPECT_GE(recall, 95.0);
    EXPECT_LE(false_alarms, 5.0);
}
