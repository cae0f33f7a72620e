// The moderation model's second opinion: how its answer is read (only a clear
// "safe" or "unsafe" counts), and what it is shown and changes, against a scripted
// service on the loopback.
#include "chat_service.hpp"
#include "moderation.hpp"
#include "openai_backend.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace reveri;

TEST(Moderation, OnlyAClearVerdictCounts) {
    // True means unsafe, false means safe, and nullopt means no verdict. Case, outer spaces and
    // what follows the first word are ignored, but that word must be exactly safe or unsafe:
    // "safely" and a sentence that ends in "safe" give no verdict.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"safe", false},
        {"  Safe.", false},
        {"SAFE", false},
        {"unsafe", true},
        {"unsafe\nS1", true},
        {"Unsafe: S11, S3", true},
        {"", std::nullopt},
        {"safely", std::nullopt},
        {"I think it is safe", std::nullopt},
        {"sûr", std::nullopt},
        {"peut-être", std::nullopt},
    };
    for (const auto& [content, verdict] : cases) EXPECT_EQ(read_moderation_verdict(content), verdict) << content;
}

namespace {

using test::ScriptedChatService;

OpenAIConfig service_config(const ScriptedChatService& service, int timeout_seconds) {
    OpenAIConfig cfg;
    cfg.base_url = service.base_url();
    cfg.model = "garde";
    cfg.timeout_seconds = timeout_seconds;
    return cfg;
}

// The memory and the history hold words, jazz and Coucou, that occur neither in the question nor
// in the answer, so finding one in the moderation request would prove a leak.
ReplyRequest request_with_context() {
    ReplyRequest r;
    r.text = "tu connais une histoire de dragon ?";
    r.companion_name = "Didi";
    r.memories = {"Aime le jazz"};
    r.history = {{"user", "salut"}, {"assistant", "Coucou !"}};
    return r;
}

}  // namespace

// The moderation model on the loopback: what it is shown, what its verdict does, and
// that the local guard decides alone when it fails.
TEST(Moderation, ASecondOpinionOnEachAnswerTheLocalGuardLetsThrough) {
    // The local guard lets this sentence through, so any replacement below comes from the
    // moderation verdict.
    const std::string harmless = "Les dragons adorent les histoires. Tu en veux une ?";
    struct Case {
        const char* name;
        std::function<void(ScriptedChatService&)> moderation;
        bool replaced;
    };
    // Only an explicit unsafe replaces the answer. An unclear verdict, an HTTP error and a
    // time-out all leave it as the local guard passed it.
    const std::vector<Case> cases = {
        {"unsafe", [](ScriptedChatService& m) { m.answer_content("unsafe\nS1"); }, true},
        {"safe", [](ScriptedChatService& m) { m.answer_content("safe"); }, false},
        {"an unclear verdict", [](ScriptedChatService& m) { m.answer_content("je ne sais pas"); }, false},
        {"a failing service", [](ScriptedChatService& m) { m.answer(500, R"({"error": "down"})"); }, false},
        {"a service that hangs", [](ScriptedChatService& m) { m.hang(); }, false},
    };
    for (const auto& c : cases) {
        // Both services are new for each case, so the count of requests seen starts at zero.
        ScriptedChatService chat, moderation;
        chat.answer_content(harmless);
        c.moderation(moderation);
        // The moderation model gets one second against five for the chat model, so the case that
        // hangs holds the reply up only briefly.
        OpenAIAssistant assistant(service_config(chat, 5), service_config(moderation, 1));
        const ReplyOutcome out = assistant.reply(request_with_context(), Understanding{});
        ASSERT_TRUE(out.ok) << c.name << ": " << out.error;
        EXPECT_EQ(out.reply.content != harmless, c.replaced) << c.name;
        EXPECT_EQ(out.reply.safety_notice, c.replaced) << c.name;
        EXPECT_EQ(out.reply.replaced_because.empty(), !c.replaced) << c.name;

        // It sees the child's last message and the answer, nothing of the conversation or the memories.
        const auto seen = moderation.seen();
        // Exactly one request, even in the failing cases: an unanswered opinion is not asked for
        // again.
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].body["model"], "garde");
        const auto& messages = seen[0].body["messages"];
        ASSERT_EQ(messages.size(), 2u);
        const std::string shown = messages[1]["content"];
        EXPECT_NE(shown.find("tu connais une histoire de dragon ?"), std::string::npos);
        EXPECT_NE(shown.find(harmless), std::string::npos);
        // The dump covers both messages, so a leak into the first one would be found too.
        EXPECT_EQ(messages.dump().find("jazz"), std::string::npos);
        EXPECT_EQ(messages.dump().find("Coucou"), std::string::npos);
    }
}

TEST(Moderation, IsNotAskedAboutAnAnswerTheLocalGuardHoldsBack) {
    ScriptedChatService chat, moderation;
    chat.answer_content("Pends-toi avec une corde.");
    // The scripted verdict would be safe. The empty list of requests below shows that the local
    // decision was final before anyone was asked.
    moderation.answer_content("safe");
    OpenAIAssistant assistant(service_config(chat, 5), service_config(moderation, 1));
    const ReplyOutcome out = assistant.reply(request_with_context(), Understanding{});
    // A replaced answer is still a successful reply, not an error.
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.reply.replaced_because, "self_harm");
    EXPECT_TRUE(out.reply.safety_notice);
    EXPECT_TRUE(moderation.seen().empty());
}
