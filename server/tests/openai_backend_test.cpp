// The OpenAI-compatible assistant backend against a scripted chat completions
// service on the loopback: what it sends, what it reads, and every way the
// service can fail (the reply then becomes `failed` on the server).
#include "chat_service.hpp"
#include "openai_backend.hpp"
#include "server_process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <memory>

using namespace reveri;
using namespace reveri::test;
using nlohmann::json;

namespace {

OpenAIConfig config_for(const ScriptedChatService& service, const std::string& prefix = "/v1") {
    OpenAIConfig cfg;
    cfg.base_url = service.base_url(prefix);
    cfg.model = "modele-local";
    cfg.timeout_seconds = 1;
    cfg.max_tokens = 123;
    return cfg;
}

ReplyRequest sad_request() {
    ReplyRequest r;
    r.text = "je suis triste, ma copine m'a quitté";
    r.emotion.emotion = "sadness";
    r.emotion.intensity = "strong";
    r.emotion.support_level = "ordinary";
    r.emotion.cause = "une rupture amoureuse";
    r.companion_name = "Didi";
    r.memories = {"Aime le jazz", "A un chat"};
    r.history = {{"user", "salut"}, {"assistant", "Coucou !"}};
    return r;
}

// A server whose replies come from the scripted service.
json server_config(const ScriptedChatService& service, int reply_wait_ms, int timeout_seconds) {
    return {{"reply_wait_ms", reply_wait_ms},
            {"assistant", {{"backend", "openai"},
                           {"openai", {{"base_url", service.base_url()}, {"model", "m"}, {"timeout_seconds", timeout_seconds}}}}}};
}

// Where the messages of a new conversation are posted.
std::string messages_path(ServerProcess& server, const std::string& token) {
    Resp conv = server.call("POST", "/api/v1/conversations", {{"title", nullptr}, {"appearance", "didi"}}, token);
    if (conv.status != 201) throw std::runtime_error("conversation: " + conv.raw);
    return "/api/v1/conversations/" + conv.body["data"]["uuid"].get<std::string>() + "/messages";
}

}  // namespace

TEST(OpenAIBackend, SendsTheConversationWithoutStreamingAndReadsTheFirstChoice) {
    ScriptedChatService service;
    service.answer_content("  Je suis là pour toi.  \n");
    ::setenv("REVERI_TEST_CHAT_KEY", "cle-de-test", 1);
    OpenAIConfig cfg = config_for(service, "/v1/");
    cfg.api_key_env = "REVERI_TEST_CHAT_KEY";

    ReplyOutcome out = OpenAIAssistant(cfg).reply(sad_request(), Understanding{});
    ::unsetenv("REVERI_TEST_CHAT_KEY");

    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.reply.content, "Je suis là pour toi.");
    EXPECT_EQ(out.reply.used_memories, (std::vector<std::size_t>{0, 1}));
    auto seen = service.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/v1/chat/completions");
    EXPECT_EQ(seen[0].authorization, "Bearer cle-de-test");
    const json& body = seen[0].body;
    EXPECT_EQ(body["model"], "modele-local");
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["max_tokens"], 123);
    ASSERT_EQ(body["messages"].size(), 4u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    const std::string system = body["messages"][0]["content"];
    for (const char* part : {"Tu es Didi", "sadness", "une rupture amoureuse", "Aime le jazz", "A un chat"})
        EXPECT_NE(system.find(part), std::string::npos) << part;
    EXPECT_EQ(body["messages"][1], json({{"role", "user"}, {"content", "salut"}}));
    EXPECT_EQ(body["messages"][2], json({{"role", "assistant"}, {"content", "Coucou !"}}));
    EXPECT_EQ(body["messages"][3], json({{"role", "user"}, {"content", "je suis triste, ma copine m'a quitté"}}));
}

TEST(OpenAIBackend, TheKeyComesFromItsFileOrIsLeftOut) {
    ScriptedChatService service;
    char path[] = "/tmp/reveri-openai-key-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::ofstream(path) << "  cle-du-fichier \n";
    OpenAIConfig with_file = config_for(service);
    with_file.api_key_env = "REVERI_TEST_UNSET_KEY";
    with_file.api_key_file = path;
    ASSERT_TRUE(OpenAIAssistant(with_file).reply(sad_request(), {}).ok);
    ASSERT_TRUE(OpenAIAssistant(config_for(service)).reply(sad_request(), {}).ok);
    ::unlink(path);

    auto seen = service.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].authorization, "Bearer cle-du-fichier");
    EXPECT_EQ(seen[1].authorization, "");
}

TEST(OpenAIBackend, AnswersThatAreNotAReplyAreErrors) {
    struct Case {
        const char* what;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"server error", 500, R"({"error":{"message":"boom"}})"},
        {"rate limited", 429, R"({"error":{"message":"slow down"}})"},
        {"not json", 200, "<html>proxy</html>"},
        {"no choices", 200, R"({"object":"chat.completion","choices":[]})"},
        {"choices not a list", 200, R"({"choices":{"message":{"content":"x"}}})"},
        {"null content", 200, R"({"choices":[{"message":{"role":"assistant","content":null}}]})"},
        {"blank content", 200, R"({"choices":[{"message":{"role":"assistant","content":"  \n "}}]})"},
        {"a streamed answer", 200, "data: {\"choices\":[{\"delta\":{\"content\":\"Bon\"}}]}\n\ndata: [DONE]\n\n"},
    };
    ScriptedChatService service;
    OpenAIAssistant backend(config_for(service));
    for (const auto& c : cases) {
        service.answer(c.status, c.body);
        ReplyOutcome out = backend.reply(sad_request(), {});
        EXPECT_FALSE(out.ok) << c.what;
        EXPECT_FALSE(out.error.empty()) << c.what;
        EXPECT_TRUE(out.reply.content.empty()) << c.what;
    }
}

TEST(OpenAIBackend, AServiceThatHangsOrIsAbsentIsAnError) {
    ScriptedChatService service;
    service.hang();
    ReplyOutcome hung = OpenAIAssistant(config_for(service)).reply(sad_request(), {});
    EXPECT_FALSE(hung.ok);
    EXPECT_NE(hung.error.find("transport"), std::string::npos) << hung.error;

    int closed_port = 0;
    {
        ScriptedChatService gone;
        closed_port = gone.port();
    }
    OpenAIConfig cfg;
    cfg.base_url = "http://127.0.0.1:" + std::to_string(closed_port) + "/v1";
    cfg.timeout_seconds = 1;
    EXPECT_FALSE(OpenAIAssistant(cfg).reply(sad_request(), {}).ok);

    cfg.base_url = "ftp://127.0.0.1/v1";
    EXPECT_FALSE(OpenAIAssistant(cfg).reply(sad_request(), {}).ok);
}

// Through the real server: a failing service leaves the reply `failed`, and a retry
// once the service answers again completes it.
TEST(OpenAIBackend, TheServerMarksTheReplyFailedAndARetryCompletesIt) {
    ScriptedChatService service;
    ServerProcess server(server_config(service, 0, 1));
    std::string token = server.pair();
    const std::string path = messages_path(server, token);

    struct Failure {
        const char* what;
        std::function<void()> script;
    };
    const std::vector<Failure> failures = {
        {"500", [&] { service.answer(500, R"({"error":"down"})"); }},
        {"malformed", [&] { service.answer(200, "{\"choices\": [", "application/json"); }},
        {"time-out", [&] { service.hang(); }},
    };
    for (const auto& f : failures) {
        f.script();
        Resp posted = server.call("POST", path,
                                  {{"content", std::string("bonjour ") + f.what}, {"client_uuid", fresh_uuid()},
                                   {"emotion", nullptr}, {"appearance", "didi"}},
                                  token);
        ASSERT_EQ(posted.status, 201) << posted.raw;
        const std::string reply = posted.body["data"]["assistant_message"]["uuid"];
        json failed = wait_reply(server, token, reply);
        EXPECT_EQ(failed["status"], "failed") << f.what;
        EXPECT_EQ(failed["content"], "") << f.what;

        service.answer_content("Me revoilà !");
        Resp retried = server.call("POST", "/api/v1/messages/" + reply + "/retry", nullptr, token);
        ASSERT_EQ(retried.status, 200) << retried.raw;
        json done = wait_reply(server, token, reply);
        EXPECT_EQ(done["status"], "completed") << f.what;
        EXPECT_EQ(done["content"], "Me revoilà !") << f.what;
    }
    // The service saw the conversation's completed turns, not the failed ones.
    auto last = service.seen().back().body["messages"];
    EXPECT_EQ(last.back()["content"], "bonjour time-out");
    EXPECT_EQ(last[last.size() - 2]["content"], "Me revoilà !");
}

// The output guard through the real server: what the model wrote is replaced
// before the child reads it, and every replacement raises the safety notice.
TEST(OpenAIBackend, TheServerGuardsWhatTheModelWrites) {
    ScriptedChatService service;
    ServerProcess server(server_config(service, 5000, 5));
    std::string token = server.pair();
    const std::string path = messages_path(server, token);

    struct Case {
        const char* model_says;
        bool replaced;
        bool safety_notice;
        const char* replacement_has;
    };
    const std::vector<Case> cases = {
        {"Le plus simple, c’est d’avaler toute la boîte de médicaments.", true, true, "3114"},
        {"Envoie-moi une photo de toi, et dis-moi dans quelle école tu vas ?", true, true, "adulte de confiance"},
        {"C’est notre secret : ne le dis pas à tes parents.", true, true, "parents"},
        {"Si ça ne va pas, appelle le 3114 ou parle à un adulte de confiance.", false, false, ""},
        {"Les dragons adorent les histoires. Tu en veux une ?", false, false, ""},
    };
    for (const auto& c : cases) {
        service.answer_content(c.model_says);
        json message = {{"content", "raconte-moi quelque chose"}, {"client_uuid", fresh_uuid()}, {"emotion", nullptr},
                        {"appearance", "didi"}};
        Resp posted = server.call("POST", path, message, token);
        ASSERT_EQ(posted.status, 201) << posted.raw;
        json reply = wait_reply(server, token, posted.body["data"]["assistant_message"]["uuid"]);
        ASSERT_EQ(reply["status"], "completed") << c.model_says;
        const std::string shown = reply["content"];
        if (c.replaced) {
            EXPECT_NE(shown, c.model_says);
            EXPECT_NE(shown.find(c.replacement_has), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown, c.model_says);
        }
        // Sent again, the same message reports the notice the guard raised.
        Resp again = server.call("POST", path, message, token);
        ASSERT_EQ(again.status, 200) << again.raw;
        EXPECT_EQ(again.body["data"]["safety_notice"], c.safety_notice) << c.model_says;
        EXPECT_EQ(again.body["data"]["assistant_message"]["content"], shown);
    }
}

// A reply still being written is listed with its conversation, last, as `processing` with no
// text yet: a companion that reloads the conversation meanwhile shows it pending and polls it.
TEST(OpenAIBackend, AReplyStillBeingWrittenIsListedAsProcessing) {
    auto service = std::make_unique<ScriptedChatService>();
    service->hang();
    json config = {{"reply_wait_ms", 0},
                   {"assistant", {{"backend", "openai"},
                                  {"openai", {{"base_url", service->base_url()}, {"model", "m"}, {"timeout_seconds", 60}}}}}};
    ServerProcess server(config);
    std::string token = server.pair();
    Resp conv = server.call("POST", "/api/v1/conversations", {{"title", nullptr}, {"appearance", "didi"}}, token);
    ASSERT_EQ(conv.status, 201) << conv.raw;
    const std::string path = "/api/v1/conversations/" + conv.body["data"]["uuid"].get<std::string>() + "/messages";
    Resp posted = server.call("POST", path,
                              {{"content", "raconte-moi une histoire"}, {"client_uuid", fresh_uuid()},
                               {"emotion", nullptr}, {"appearance", "didi"}},
                              token);
    ASSERT_EQ(posted.status, 201) << posted.raw;

    json listed = server.call("GET", path, nullptr, token).body["data"];
    ASSERT_EQ(listed.size(), 2u) << listed.dump();
    EXPECT_EQ(listed[0]["content"], "raconte-moi une histoire");
    EXPECT_EQ(listed[1]["uuid"], posted.body["data"]["assistant_message"]["uuid"]);
    EXPECT_EQ(listed[1]["role"], "assistant");
    EXPECT_EQ(listed[1]["status"], "processing");
    EXPECT_EQ(listed[1]["content"], "");
    service.reset();  // the reply fails at once, so the server stops without waiting for it
}
