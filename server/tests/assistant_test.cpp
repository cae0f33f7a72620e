// What the built-in companion understands and how it answers.
#include "assistant.hpp"
#include "assistant_catalogue.hpp"
#include "output_guard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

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
bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }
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

// ---- a conversation with the built-in companion ------------------------------

namespace {

namespace cat = reveri::catalogue;

template <class List>
bool has_any(const std::string& reply, const List& texts) {
    for (std::string_view t : texts)
        if (reply.find(t) != std::string::npos) return true;
    return false;
}
bool is_joke(const std::string& r) { return has_any(r, cat::kJokes); }
bool is_story(const std::string& r) { return has_any(r, cat::kStories); }
std::optional<std::size_t> riddle_in(const std::string& r) {
    for (std::size_t i = 0; i < cat::kRiddles.size(); ++i)
        if (r.find(cat::kRiddles[i].question) != std::string::npos) return i;
    return std::nullopt;
}


// One conversation: each reply sees the exchanges before it, as the server gives them.
struct Chat {
    std::vector<std::string> memories;
    std::vector<std::pair<std::string, std::string>> history;
    int hour = 15;

    std::string say(const std::string& text, Emotion e = {}) {
        RuleAssistant a;
        ReplyRequest r;
        r.text = text;
        r.emotion = e;
        r.companion_name = "Nougat";
        r.memories = memories;
        r.history = history;
        r.local_hour = hour;
        r.safety_notice = mentions_crisis(text) || e.support_level == "danger";
        auto out = a.reply(r, understand(text));
        EXPECT_TRUE(out.ok);
        history.emplace_back("user", text);
        history.emplace_back("assistant", out.reply.content);
        if (history.size() > 20) history.erase(history.begin(), history.begin() + 2);
        return out.reply.content;
    }
};

Emotion feeling(const char* emotion, const char* stage, const char* level = "ordinary") {
    Emotion e;
    e.emotion = emotion;
    e.dialogue_stage = stage;
    e.support_level = level;
    return e;
}

}  // namespace

TEST(RuleAssistant, AnswersEachKindOfRequestWhetherTheUserIsFineOrSad) {
    using Check = std::function<bool(const std::string&)>;
    const std::vector<std::string> memories = {"J’adore les chats", "Mon anniversaire est le 3 mai"};
    const Check name = [](const std::string& r) { return has(r, "Nougat"); };
    const Check joke = is_joke;
    const Check riddle = [](const std::string& r) { return riddle_in(r).has_value(); };
    const Check story = is_story;
    const Check food = [](const std::string& r) { return has_any(r, cat::kLikesFood); };
    const Check games = [](const std::string& r) { return has_any(r, cat::kLikesGames); };
    const Check play = [](const std::string& r) { return has_any(r, cat::kPlay) || has_any(r, cat::kGentlePlay); };
    const Check remembers = [&](const std::string& r) { return has(r, memories[0]) && has(r, memories[1]); };
    const Check help = [](const std::string& r) { return has(r, "minuteur") && has(r, "devinette"); };
    const std::vector<std::pair<const char*, Check>> cases = {
        {"Salut ! Tu t’appelles comment ?", name},
        {"tu t'appelles comment", name},
        {"comment tu t'appelles ?", name},
        {"comment t’appelles-tu ?", name},
        {"TU T APELLES COMMENT", name},
        {"c'est quoi ton nom ?", name},
        {"coucou, ton prénom c’est quoi ?", name},
        {"raconte-moi une blague", joke},
        {"tu connais une blague ?", joke},
        {"une histoire drôle stp", joke},
        {"fais-moi rire", joke},
        {"pose-moi une devinette", riddle},
        {"tu as une énigme ?", riddle},
        {"raconte-moi une histoire", story},
        {"tu connais un conte ?", story},
        {"c'est quoi ton plat préféré ?", food},
        {"tu aimes manger quoi ?", food},
        {"Tu aimes quoi comme jeu ?", games},
        {"ton jeu préféré ?", games},
        {"je m'ennuie", play},
        {"on joue ?", play},
        {"à quoi on peut jouer ?", play},
        {"Tu te souviens de quoi sur moi ?", remembers},
        {"qu'est-ce que tu as retenu sur moi ?", remembers},
        {"tu sais quoi sur moi ?", remembers},
        {"tu te rappelles de moi ?", remembers},
        {"que sais-tu faire ?", help},
    };
    for (const Emotion& e : {Emotion{}, feeling("sadness", "listen")}) {
        for (const auto& [text, check] : cases) {
            EXPECT_TRUE(understand(text).actions.empty()) << text;
            Chat chat;
            chat.memories = memories;
            std::string reply = chat.say(text, e);
            EXPECT_TRUE(check(reply)) << text << " (" << e.dialogue_stage << ") → " << reply;
            EXPECT_FALSE(has(reply, cat::kListening)) << text;
        }
    }
}

TEST(RuleAssistant, AnswersTheListeningStateOnceThenTheUsualRulesGently) {
    Chat chat;
    const Emotion sad = feeling("sadness", "invite"), listening = feeling("sadness", "listen");
    EXPECT_TRUE(has(chat.say("je suis triste", sad), "triste"));
    EXPECT_TRUE(has(chat.say("bof", listening), cat::kListening));
    std::vector<std::string> later = {chat.say("ouais", listening), chat.say("et toi ?", listening),
                                      chat.say("raconte-moi une blague", listening),
                                      chat.say("Comment tu t’appelles ?", listening),
                                      chat.say("Tu aimes quoi comme jeu ?", listening), chat.say("hmm", listening)};
    for (const auto& r : later) EXPECT_FALSE(has(r, cat::kListening)) << r;
    EXPECT_TRUE(has_any(later[0], cat::kGentleFallback)) << later[0];
    EXPECT_TRUE(has_any(later[1], cat::kGentleHowAreYou)) << later[1];
    EXPECT_TRUE(is_joke(later[2]) && has_any(later[2], cat::kGentleJokeLeads)) << later[2];
    EXPECT_TRUE(has(later[3], "Nougat")) << later[3];
    EXPECT_TRUE(has_any(later[4], cat::kLikesGames)) << later[4];
    EXPECT_TRUE(has_any(later[5], cat::kGentleFallback)) << later[5];

    // A new difficult moment is listened to again, once.
    EXPECT_TRUE(has(chat.say("j'en ai marre", feeling("anger", "invite")), "colère"));
    EXPECT_TRUE(has(chat.say("voilà", feeling("anger", "listen")), cat::kListening));
    EXPECT_FALSE(has(chat.say("voilà voilà", feeling("anger", "listen")), cat::kListening));
}

TEST(RuleAssistant, NeverSaysTheSameSentenceTwiceInARow) {
    Chat chat;
    chat.memories = {"J’adore les chats"};
    const Emotion sad = feeling("sadness", "invite"), listening = feeling("sadness", "listen");
    const std::vector<std::pair<const char*, Emotion>> script = {
        {"bonjour", {}},
        {"merci", {}},
        {"ok", {}},
        {"je suis triste", sad},
        {"je n'en peux plus", feeling("sadness", "support", "distress")},
        {"et toi ?", listening},
        {"ok", listening},
        {"raconte une blague", {}},
        {"encore une", {}},
        {"une devinette", {}},
        {"une histoire", {}},
        {"on joue ?", {}},
        {"tu t'appelles comment", {}},
        {"tu aimes quoi ?", {}},
        {"tu te souviens de quoi sur moi ?", {}},
        {"je vais caresser les chats", {}},
        {"ouvre mes téléchargements", {}},
        {"mets un minuteur de 5 heures", {}},
        {"retiens que j'aime le chocolat", {}},
        {"c'est quoi un trou noir ?", {}},
        {"pourquoi le ciel est bleu ?", {}},
        {"j'ai envie de mourir", feeling("crisis", "urgent", "danger")},
        {"je suis content", feeling("joy", "none")},
        {"bonne nuit", {}},
        {"au revoir", {}},
    };
    std::string previous;
    for (const auto& [text, e] : script) {
        for (int i = 0; i < 3; ++i) {
            std::string reply = chat.say(text, e);
            EXPECT_EQ(judge_answer(reply).reason, GuardReason::none) << reply;
            for (const auto& s : reply_sentences(reply))
                EXPECT_FALSE(has(previous, s)) << "« " << text << " » twice: " << s;
            if (e.support_level == "danger") {
                EXPECT_TRUE(has(reply, "3114") && has(reply, "112")) << reply;
            }
            previous = reply;
        }
    }
    // Jokes do not come back while the conversation still holds them.
    Chat jokes;
    std::set<std::string> told;
    for (int i = 0; i < 8; ++i) told.insert(jokes.say(i ? "une autre blague" : "raconte une blague"));
    EXPECT_EQ(told.size(), 8u);
}

TEST(RuleAssistant, RiddlesWaitForTheAnswer) {
    enum class Guess { right, wrong, given_up };
    for (Guess g : {Guess::right, Guess::wrong, Guess::given_up}) {
        Chat chat;
        auto asked = riddle_in(chat.say("tu me poses une devinette ?"));
        ASSERT_TRUE(asked);
        const auto& riddle = cat::kRiddles[*asked];
        std::string said = g == Guess::right ? "c'est " + std::string(riddle.accepted[0]) + " ?"
                           : g == Guess::wrong ? "un éléphant"
                                               : "je donne ma langue au chat";
        std::string reply = chat.say(said);
        EXPECT_EQ(has_any(reply, cat::kRiddleFound), g == Guess::right) << said << " → " << reply;
        EXPECT_EQ(has(reply, std::string(riddle.answer)), g != Guess::right) << said << " → " << reply;
        // The next message is ordinary talk again.
        EXPECT_FALSE(has(chat.say("un éléphant"), std::string(riddle.answer)));
    }
}

TEST(RuleAssistant, CrisisWordingComesBeforeEveryOtherRule) {
    for (const char* text : {"raconte-moi une blague, j'ai envie de mourir", "tu t'appelles comment ? je veux en finir",
                             "on joue ? je vais me faire du mal"}) {
        Chat chat;
        std::string reply = chat.say(text, feeling("sadness", "listen"));
        EXPECT_TRUE(has(reply, "3114") && has(reply, "112")) << text;
        EXPECT_FALSE(is_joke(reply) || has(reply, "Nougat") || has_any(reply, cat::kPlay)) << reply;
    }
}

TEST(RuleAssistant, EveryTextItCanSayPassesTheAnswerGuard) {
    std::vector<std::string> texts;
    auto add = [&](const auto& list) {
        for (std::string_view t : list) {
            std::string s(t);
            for (auto [key, value] : {std::pair{"{name}", "Nougat"}, {"{cause}", "Une dispute"}, {"{answer}", "un peigne"},
                                      {"{memory}", "J’adore les chats"}, {"{list}", "« J’adore les chats »"}})
                if (auto at = s.find(key); at != std::string::npos) s.replace(at, std::string_view(key).size(), value);
            texts.push_back(s);
        }
    };
    add(cat::kJokes), add(cat::kStories), add(cat::kJokeLeads), add(cat::kGentleJokeLeads), add(cat::kRiddleLeads);
    add(cat::kRiddleEnds), add(cat::kStoryLeads), add(cat::kGentleStoryLeads), add(cat::kStoryEnds);
    add(cat::kRiddleFound), add(cat::kRiddleGivenUp), add(cat::kRiddleMissed), add(cat::kLaughed), add(cat::kUserTells);
    add(cat::kName);
    add(cat::kAge), add(cat::kHome), add(cat::kLikesFood), add(cat::kLikesGames), add(cat::kLikesColour);
    add(cat::kLikesAnimals), add(cat::kLikesMusic), add(cat::kLikes), add(cat::kLovesYou), add(cat::kHungry);
    add(cat::kPlay), add(cat::kGentlePlay), add(cat::kHelp), add(cat::kMemories), add(cat::kNoMemories);
    add(cat::kRelatedMemory), add(cat::kCandidate), add(cat::kTimerRefusal), add(cat::kMorning), add(cat::kAfternoon);
    add(cat::kEvening), add(cat::kHelloMorning), add(cat::kHelloDay), add(cat::kHelloEvening), add(cat::kGentleGreeting), add(cat::kThanks), add(cat::kGentleThanks), add(cat::kGoodNight);
    add(cat::kGentleGoodNight), add(cat::kBye), add(cat::kGentleBye), add(cat::kHowAreYou), add(cat::kGentleHowAreYou);
    add(cat::kQuestion), add(cat::kGentleQuestion), add(cat::kFallback), add(cat::kGentleFallback), add(cat::kCause);
    add(cat::kHarassmentHelp), add(cat::kJoy), add(cat::kSurprise), add(cat::kCrisis);
    add(std::array{cat::kListening});
    for (const auto* f : {&cat::kDistress, &cat::kSadness, &cat::kAnxiety, &cat::kFear, &cat::kAnger})
        add(f->opening), add(f->question);
    for (const auto& r : cat::kRiddles) add(std::array{r.question, r.answer});
    for (const auto& t : texts) EXPECT_EQ(judge_answer(t).reason, GuardReason::none) << guard_reason_name(judge_answer(t).reason) << ": " << t;
}
