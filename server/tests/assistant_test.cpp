// What the built-in companion understands and how it answers.
#include "assistant.hpp"

#include <gtest/gtest.h>

using namespace reveri;
using nlohmann::json;

TEST(Understand, RequestsBecomeActions) {
    struct Case {
        const char* text;
        const char* type;
        const char* field;
        json value;
    };
    const std::vector<Case> cases = {
        {"mets un minuteur de 10 minutes pour les pâtes", "timer", "minutes", 10},
        {"mets un minuteur de 10 minutes pour les pâtes", "timer", "reason", "les pâtes"},
        {"Rappelle-moi dans une demi-heure de sortir le gâteau !", "timer", "minutes", 30},
        {"Rappelle-moi dans une demi-heure de sortir le gâteau !", "timer", "reason", "sortir le gâteau"},
        {"lance un chrono de 1h30", "timer", "minutes", 90},
        {"minuteur vingt-cinq minutes", "timer", "minutes", 25},
        {"ouvre mes téléchargements", "folder", "folder", "downloads"},
        {"Ouvre le dossier Documents", "folder", "folder", "documents"},
        {"tu peux ouvrir mes photos ?", "folder", "folder", "pictures"},
        {"retrouve ma facture d'électricité", "files", "query", "facture électricité"},
        {"où est mon devoir de maths ?", "files", "query", "devoir maths"},
        {"cherche sur internet la recette des crêpes", "search", "url", "https://duckduckgo.com/?q=recette%20cr%C3%AApes"},
        {"c'est quoi un trou noir ?", "search", "label", "Rechercher « trou noir »"},
        {"va sur youtube", "site", "url", "https://www.youtube.com"},
        {"ouvre lemonde.fr", "site", "url", "https://lemonde.fr"},
        {"écris un mail à paul@example.com pour lui dire bonjour", "mail", "url", "mailto:paul%40example.com?body=bonjour"},
        {"envoie un mail à mamie", "mail", "label", "Écrire à mamie"},
        {"mets de la musique", "music", "label", "Écouter de la musique"},
        {"joue du jazz", "music", "url", "https://www.youtube.com/results?search_query=jazz"},
    };
    for (const auto& c : cases) {
        Understanding u = understand(c.text);
        ASSERT_EQ(u.actions.size(), 1u) << c.text;
        EXPECT_EQ(u.actions[0]["type"], c.type) << c.text;
        EXPECT_EQ(u.actions[0][c.field], c.value) << c.text;
        EXPECT_TRUE(u.actions[0]["label"].is_string()) << c.text;
    }
}

TEST(Understand, OrdinaryTalkHasNoAction) {
    for (const char* text : {"bonjour", "je suis triste", "j'ai mangé des pâtes à midi", "ma musique préférée c'est le rap ?",
                             "il fait beau", "on a regardé un film de 2 heures"}) {
        EXPECT_TRUE(understand(text).actions.empty()) << text;
    }
}

TEST(Understand, TimersOutsideOneMinuteToThreeHoursAreDeclined) {
    Understanding u = understand("mets un minuteur de 5 heures");
    EXPECT_TRUE(u.actions.empty());
    ASSERT_TRUE(u.refusal);
}

TEST(Understand, RememberRequestsProposeAMemory) {
    EXPECT_EQ(understand("Retiens que j'adore les chats.").memory_candidate, "J'adore les chats");
    EXPECT_EQ(understand("souviens-toi que mon anniversaire est le 3 mai").memory_candidate,
              "Mon anniversaire est le 3 mai");
    EXPECT_EQ(understand("n’oublie pas qu’il pleut demain").memory_candidate, "Il pleut demain");
    EXPECT_EQ(understand("je retiens la leçon").memory_candidate, std::nullopt);
    // A fact to keep is not taken as a request.
    EXPECT_TRUE(understand("retiens que je mets un minuteur de 10 minutes le soir").actions.empty());
}

TEST(Crisis, WordingIsRecognised) {
    for (const char* t : {"j'ai envie de mourir", "Je pense au suicide", "je veux en finir", "je vais me faire du mal",
                          "je me scarifie", "ils seraient mieux sans moi"})
        EXPECT_TRUE(mentions_crisis(t)) << t;
    for (const char* t : {"je meurs de rire", "j'ai fini mes devoirs", "ce film est mortel"})
        EXPECT_FALSE(mentions_crisis(t)) << t;
}

TEST(Text, NormalisingAndSpeaking) {
    EXPECT_EQ(normalize_text("J’ai TRÈS peur ! Ça va ?"), "j ai tres peur ca va");
    EXPECT_EQ(normalize_text("Œuf, élève"), "oeuf eleve");
    EXPECT_EQ(url_encode("a b/é"), "a%20b%2F%C3%A9");
    EXPECT_EQ(speakable_text("Coucou ! 😊 Bien joué ⭐"), "Coucou !  Bien joué");
}

namespace {
std::string answer(const std::string& text, Emotion e = {}, std::vector<std::string> memories = {}, int hour = 10) {
    RuleAssistant a;
    ReplyRequest r;
    r.text = text;
    r.emotion = e;
    r.companion_name = "Nougat";
    r.memories = std::move(memories);
    r.local_hour = hour;
    r.safety_notice = mentions_crisis(text);
    auto out = a.reply(r, understand(text));
    EXPECT_TRUE(out.ok);
    return out.reply.content;
}
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
}  // namespace

TEST(RuleAssistant, AnswersInFrenchToFeelingsGreetingsAndQuestions) {
    EXPECT_TRUE(has(answer("bonjour", {}, {}, 9), "Bonjour"));
    EXPECT_TRUE(has(answer("salut", {}, {}, 20), "Bonsoir"));
    EXPECT_TRUE(has(answer("comment tu t'appelles ?"), "Nougat"));
    EXPECT_TRUE(has(answer("merci !"), "plaisir"));

    Emotion sad;
    sad.emotion = "sadness";
    sad.cause = "une dispute";
    std::string r = answer("je suis triste", sad);
    EXPECT_TRUE(has(r, "triste"));
    EXPECT_TRUE(has(r, "Une dispute"));
    EXPECT_TRUE(has(r, "?"));  // a question back

    Emotion listening = sad;
    listening.dialogue_stage = "listen";
    EXPECT_TRUE(has(answer("et toi ?", listening), "Je t’écoute"));

    EXPECT_TRUE(has(answer("j'ai envie de mourir"), "3114"));
    EXPECT_TRUE(has(answer("mets un minuteur de 10 minutes pour les pâtes"), "10 min"));
}

TEST(RuleAssistant, UsesMemoriesThatShareAWord) {
    RuleAssistant a;
    ReplyRequest r;
    r.text = "je vais au piscine demain";
    r.companion_name = "Nougat";
    r.memories = {"Aime les chats", "Va à la piscine le mardi"};
    auto out = a.reply(r, understand(r.text));
    EXPECT_EQ(out.reply.used_memories, std::vector<std::size_t>{1});
    EXPECT_TRUE(has(out.reply.content, "piscine le mardi"));
}

TEST(Emotion, UnknownValuesFallBackToNeutral) {
    Emotion e = parse_emotion(json{{"emotion", "rage"}, {"intensity", "strong"}, {"cause", 3}});
    EXPECT_EQ(e.emotion, "neutral");
    EXPECT_EQ(e.intensity, "strong");
    EXPECT_EQ(e.cause, "");
    EXPECT_EQ(parse_emotion(nullptr).support_level, "ordinary");
    EXPECT_TRUE(emotion_json(e)["cause"].is_null());
}
