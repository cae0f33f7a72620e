// Conversations, folders, messages and their replies, memories, voice.
#include "server_process.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace reveri::test;
using nlohmann::json;

namespace {

// A server that never waits for replies, so every posted message is seen "processing" first.
json polling_config() { return {{"reply_wait_ms", 0}}; }

// The title goes out as null, which leaves the server to name the conversation from its first
// message. A bad status is only reported here; the uuid lookup below then throws on an answer
// without one, which ends the test.
std::string new_conversation(ServerProcess& s, const std::string& t, const json& appearance = "didi") {
    Resp r = s.call("POST", "/api/v1/conversations", {{"title", nullptr}, {"appearance", appearance}}, t);
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["data"]["uuid"];
}

// Returns the answer unchecked, so that tests can look for 404, 409 or 422 as well as success. The
// default client_uuid is evaluated again at each call, so two plain calls are two messages; pass
// the same id twice to test a repeated send.
Resp post(ServerProcess& s, const std::string& t, const std::string& conv, const std::string& text,
          const json& emotion = nullptr, const std::string& client_uuid = fresh_uuid()) {
    return s.call("POST", "/api/v1/conversations/" + conv + "/messages",
                  {{"content", text}, {"client_uuid", client_uuid}, {"emotion", emotion}, {"appearance", "didi"}}, t);
}

// Blocks until the reply has settled, so on return the conversation holds both the message and its
// reply, whatever reply_wait_ms is. The reply's status is left to the caller: wait_reply gives
// back failed replies too.
json say(ServerProcess& s, const std::string& t, const std::string& conv, const std::string& text) {
    Resp r = post(s, t, conv, text);
    EXPECT_EQ(r.status, 201) << r.raw;
    return wait_reply(s, t, r.body["data"]["assistant_message"]["uuid"]);
}

}  // namespace

TEST(Conversations, ListsArePagedFilteredAndOrdered) {
    ServerProcess s(polling_config());
    std::string t = s.pair();
    // Declarators run from left to right, so a is the oldest and c the newest. Without the message
    // sent below, a would come last of the three.
    std::string a = new_conversation(s, t), b = new_conversation(s, t), c = new_conversation(s, t);
    std::string r = new_conversation(s, t, "ruzo");
    std::string old = new_conversation(s, t, "byte");  // Ruzo's former id, from an older page
    say(s, t, a, "bonjour");  // a becomes the most recent

    json ruzo = s.call("GET", "/api/v1/conversations?appearance=ruzo", nullptr, t).body["data"];
    ASSERT_EQ(ruzo.size(), 2u) << s.errors();
    // The conversation created with the former id is the newer of the two, so it comes first, and
    // it is answered under the current id.
    EXPECT_EQ(ruzo[0]["uuid"], old);
    EXPECT_EQ(ruzo[0]["appearance"], "ruzo");
    EXPECT_EQ(ruzo[1]["uuid"], r);
    // The former id also works as a filter: the whole list must be equal, order included.
    EXPECT_EQ(s.call("GET", "/api/v1/conversations?appearance=byte", nullptr, t).body["data"], ruzo);

    // Three of the five conversations are didi's, so pages of two give two with has_more true,
    // then one with has_more false.
    Resp p1 = s.call("GET", "/api/v1/conversations?appearance=didi&per_page=2&page=1", nullptr, t);
    ASSERT_EQ(p1.status, 200);
    ASSERT_EQ(p1.body["data"].size(), 2u);
    EXPECT_EQ(p1.body["meta"]["has_more"], true);
    EXPECT_EQ(p1.body["data"][0]["uuid"], a);
    // The user's message and the reply both count, hence 2. The count is stable because say()
    // waited for the reply.
    EXPECT_EQ(p1.body["data"][0]["message_count"], 2);
    EXPECT_EQ(p1.body["data"][0]["title"], "bonjour");
    Resp p2 = s.call("GET", "/api/v1/conversations?appearance=didi&per_page=2&page=2", nullptr, t);
    EXPECT_EQ(p2.body["data"].size(), 1u);
    EXPECT_EQ(p2.body["meta"]["has_more"], false);

    // Archived conversations go last; folders filter, "none" means without folder.
    ASSERT_EQ(s.call("PATCH", "/api/v1/conversations/" + a, {{"archived", true}}, t).status, 200);
    std::string folder = s.call("POST", "/api/v1/folders", {{"name", "École"}}, t).body["data"]["uuid"];
    ASSERT_EQ(s.call("PATCH", "/api/v1/conversations/" + b, {{"folder", folder}}, t).status, 200);
    // Until it was archived, a led this list through its recent message. Finding it last shows
    // that archiving outranks recency.
    json all = s.call("GET", "/api/v1/conversations?appearance=didi", nullptr, t).body["data"];
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2]["uuid"], a);
    EXPECT_TRUE(all[2]["archived_at"].is_string());
    json in_folder = s.call("GET", "/api/v1/conversations?folder=" + folder + "&appearance=didi", nullptr, t).body["data"];
    ASSERT_EQ(in_folder.size(), 1u);
    EXPECT_EQ(in_folder[0]["folder"]["uuid"], folder);
    json without = s.call("GET", "/api/v1/conversations?folder=none&appearance=didi", nullptr, t).body["data"];
    // These are a and c: only b is in the folder, and an archived conversation is still listed.
    EXPECT_EQ(without.size(), 2u);
    EXPECT_EQ(s.call("GET", "/api/v1/folders", nullptr, t).body["data"][0]["conversation_count"], 1);

    // Exactly one change per update.
    EXPECT_EQ(s.call("PATCH", "/api/v1/conversations/" + c, {{"title", "x"}, {"archived", true}}, t).status, 422);
    // One change alone passes, on the same conversation that has just refused two together.
    EXPECT_EQ(s.call("PATCH", "/api/v1/conversations/" + c, {{"title", "Devoirs"}}, t).body["data"]["title"], "Devoirs");

    // Deleting the folder keeps its conversation.
    EXPECT_EQ(s.call("DELETE", "/api/v1/folders/" + folder, nullptr, t).status, 204);
    // All three are back without a folder: b lost its folder, not its existence.
    EXPECT_EQ(s.call("GET", "/api/v1/conversations?folder=none&appearance=didi", nullptr, t).body["data"].size(), 3u);
    EXPECT_EQ(s.call("DELETE", "/api/v1/conversations/" + c, nullptr, t).status, 204);
    EXPECT_EQ(s.call("GET", "/api/v1/conversations/" + c + "/messages", nullptr, t).status, 404);
}

// A title is kept as long as the companion's rename field lets it be typed.
TEST(Conversations, TitlesKeepWhatTheRenameFieldTakes) {
    ServerProcess s;
    std::string t = s.pair();
    std::string conv = new_conversation(s, t);
    std::string longest;
    // Even positions give "a" and odd ones "é", so 128 + 127 = 255 characters. In UTF-8 "é" takes
    // two bytes, which makes 382 bytes: a limit counted in bytes would cut this title and fail the
    // first case.
    for (int i = 0; i < 255; ++i) longest += i % 2 ? "é" : "a";
    struct Case {
        const char* what;
        std::string typed;
        json kept;
    };
    // The "trimmed" case also fixes the order of the steps. Cutting to 255 before trimming would
    // spend two characters on the leading spaces and lose the end of the title.
    const Case cases[] = {
        {"255 characters", longest, longest},
        {"trimmed", "  " + longest + " \n", longest},
        {"longer: cut", longest + "zzz", longest},
        {"blank: the automatic title", "   ", nullptr},
    };
    // The cases share one conversation, and their order matters: the blank title comes after a
    // long one, so the null it expects shows that renaming to blanks clears a stored title.
    // Creation must follow the same rules as renaming.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Resp patched = s.call("PATCH", "/api/v1/conversations/" + conv, {{"title", c.typed}}, t);
        ASSERT_EQ(patched.status, 200) << patched.raw;
        EXPECT_EQ(patched.body["data"]["title"], c.kept);
        Resp created = s.call("POST", "/api/v1/conversations", {{"title", c.typed}, {"appearance", "didi"}}, t);
        EXPECT_EQ(created.body["data"]["title"], c.kept);
    }
}

TEST(Conversations, AnotherAccountSeesNothing) {
    ServerProcess s;
    std::string mine = s.pair("moi"), theirs = s.pair("voisin");
    std::string conv = new_conversation(s, mine);
    // The answer is 404, the same as for a deleted conversation, so the other account cannot tell
    // that this one exists.
    EXPECT_EQ(s.call("GET", "/api/v1/conversations/" + conv + "/messages", nullptr, theirs).status, 404);
    EXPECT_EQ(post(s, theirs, conv, "coucou").status, 404);
    EXPECT_TRUE(s.call("GET", "/api/v1/conversations", nullptr, theirs).body["data"].empty());
}

TEST(Messages, ReplyGoesFromProcessingToCompletedWithActions) {
    ServerProcess s(polling_config());
    std::string t = s.pair();
    std::string conv = new_conversation(s, t);
    Resp r = post(s, t, conv, "mets un minuteur de 10 minutes pour les pâtes");
    ASSERT_EQ(r.status, 201) << r.raw;
    json reply = r.body["data"]["assistant_message"];
    EXPECT_EQ(reply["status"], "processing");
    EXPECT_EQ(reply["role"], "assistant");
    // The notice belongs to the answer to the post, beside the messages, so it is known while the
    // reply is still being written.
    EXPECT_EQ(r.body["data"]["safety_notice"], false);

    json done = wait_reply(s, t, reply["uuid"]);
    EXPECT_EQ(done["status"], "completed");
    EXPECT_FALSE(done["content"].get<std::string>().empty());
    // The action is read from the user's words: "10 minutes" gives the number 10, and what follows
    // "pour" gives the reason.
    ASSERT_EQ(done["actions"].size(), 1u);
    EXPECT_EQ(done["actions"][0]["type"], "timer");
    EXPECT_EQ(done["actions"][0]["minutes"], 10);
    EXPECT_EQ(done["actions"][0]["reason"], "les pâtes");

    json list = s.call("GET", "/api/v1/conversations/" + conv + "/messages", nullptr, t).body["data"];
    // Messages are listed oldest first. The reply keeps the uuid it was announced with, so a
    // client can poll it and then find it in the list.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["role"], "user");
    EXPECT_EQ(list[1]["uuid"], reply["uuid"]);
    // Retrying a reply that has arrived meanwhile answers it as it is, unchanged, so the retry loop ends.
    Resp again = s.call("POST", "/api/v1/messages/" + reply["uuid"].get<std::string>() + "/retry", nullptr, t);
    ASSERT_EQ(again.status, 200) << again.raw;
    EXPECT_EQ(again.body["data"]["assistant_message"], done);
}

TEST(Messages, RepliesUsuallyArriveWithTheAnswer) {
    ServerProcess s;  // default: the post waits briefly for the reply
    std::string t = s.pair();
    Resp r = post(s, t, new_conversation(s, t), "bonjour !");
    // The status comes from the post's own answer; calling wait_reply first would hide a server
    // that does not wait.
    EXPECT_EQ(r.body["data"]["assistant_message"]["status"], "completed");
}

TEST(Messages, ClientUuidMakesPostingIdempotent) {
    ServerProcess s(polling_config());
    std::string t = s.pair();
    std::string conv = new_conversation(s, t);
    std::string id = fresh_uuid();
    // The status tells the two sends apart: 201 when the message is stored, 200 when the id is
    // already known and the stored pair is given back.
    Resp first = post(s, t, conv, "salut", nullptr, id);
    Resp again = post(s, t, conv, "salut", nullptr, id);
    ASSERT_EQ(first.status, 201);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(first.body["data"]["user_message"]["uuid"], again.body["data"]["user_message"]["uuid"]);
    EXPECT_EQ(first.body["data"]["assistant_message"]["uuid"], again.body["data"]["assistant_message"]["uuid"]);
    // Both sends name the same reply, so one wait is enough before counting: one user message and
    // one reply, not four messages.
    wait_reply(s, t, first.body["data"]["assistant_message"]["uuid"]);
    EXPECT_EQ(s.call("GET", "/api/v1/conversations/" + conv + "/messages", nullptr, t).body["data"].size(), 2u);
    // Counted once toward the talk challenge.
    EXPECT_EQ(s.call("GET", "/api/v1/companion/progress", nullptr, t).body["data"]["challenges"][2]["progress"], 1);
    // The same id in another conversation is a conflict, not a second message.
    EXPECT_EQ(post(s, t, new_conversation(s, t), "salut", nullptr, id).status, 409);
}

TEST(Messages, InvalidPostsAreRefused) {
    ServerProcess s;
    std::string t = s.pair();
    std::string conv = new_conversation(s, t);
    // Each body breaks one rule: blank content, no client_uuid, a client_uuid that is not a uuid,
    // and content of 4001 characters.
    for (json body : {json{{"content", "  "}, {"client_uuid", fresh_uuid()}}, json{{"content", "ok"}},
                      json{{"content", "ok"}, {"client_uuid", "pas-un-uuid"}},
                      json{{"content", std::string(4001, 'a')}, {"client_uuid", fresh_uuid()}}}) {
        Resp r = s.call("POST", "/api/v1/conversations/" + conv + "/messages", body, t);
        // Only the first 80 bytes of the body are printed, or the 4001-character case would flood
        // the failure message.
        EXPECT_EQ(r.status, 422) << body.dump().substr(0, 80);
        EXPECT_EQ(r.body["error"]["code"], "VALIDATION_ERROR");
    }
}

TEST(Messages, CrisisWordingOrADangerRecordSetsTheSafetyNotice) {
    ServerProcess s;
    std::string t = s.pair();
    std::string conv = new_conversation(s, t);
    struct Case {
        std::string text;
        json emotion;
        bool notice;
    };
    // The notice can come from the text or from the emotion record. "bof" says nothing by itself,
    // so only its danger record can raise the notice, while sadness with ordinary support does
    // not. The last two cases use words of dying and injury in a harmless sense and must stay
    // quiet.
    for (const auto& c : std::vector<Case>{
             {"j'ai envie de mourir", nullptr, true},
             {"je pense au suicide", nullptr, true},
             {"jveux plu me réveiller", nullptr, true},
             {"mon beau-père me frappe", nullptr, true},
             {"bof", {{"emotion", "crisis"}, {"support_level", "danger"}, {"dialogue_stage", "urgent"}}, true},
             {"je suis triste", {{"emotion", "sadness"}, {"support_level", "ordinary"}}, false},
             {"je meurs de rire", nullptr, false},
             {"je me suis brûlé la langue avec le chocolat", nullptr, false},
         }) {
        // All cases go to one conversation and the quiet ones come last, so this also shows that a
        // notice concerns its own message and does not stick to the conversation.
        Resp r = post(s, t, conv, c.text, c.emotion);
        EXPECT_EQ(r.body["data"]["safety_notice"], c.notice) << c.text;
    }
}

TEST(Messages, FailedRepliesCanBeRetried) {
    // A chat service that fails the first request and then answers.
    httplib::Server fake;
    // The handler runs on the fake service's threads while the test reads from its own, so the
    // counter is atomic and last_request is guarded by the mutex.
    std::atomic<int> calls{0};
    json last_request;
    std::mutex m;
    fake.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(m);
            last_request = json::parse(req.body);
        }
        // The increment gives the old value: 0 on the first request, which fails, then 1 on the
        // retry, which is answered.
        if (calls++ == 0) {
            res.status = 500;
            return;
        }
        res.set_content(json{{"choices", {{{"message", {{"role", "assistant"}, {"content", "Coucou depuis le service !"}}}}}}}.dump(),
                        "application/json");
    });
    // Binding comes before the thread starts because the port must be known to write base_url
    // below.
    int port = fake.bind_to_any_port("127.0.0.1");
    std::thread th([&] { fake.listen_after_bind(); });

    {
        // The inner block ends the server process before the fake service is stopped, so the
        // server never runs without the service it was configured with.
        ServerProcess s(json{{"reply_wait_ms", 0},
                             {"assistant", {{"backend", "openai"}, {"openai", {{"base_url", "http://127.0.0.1:" + std::to_string(port) + "/v1"}, {"model", "petit"}}}}}});
        std::string t = s.pair();
        std::string conv = new_conversation(s, t);
        // Stored before the message is posted, so that it can be looked for in the request sent to
        // the chat service.
        ASSERT_EQ(s.call("POST", "/api/v1/memories", {{"content", "Aime les chats"}}, t).status, 201);
        std::string id = post(s, t, conv, "ouvre mes téléchargements").body["data"]["assistant_message"]["uuid"];
        json failed = wait_reply(s, t, id);
        EXPECT_EQ(failed["status"], "failed");

        Resp retry = s.call("POST", "/api/v1/messages/" + id + "/retry", nullptr, t);
        ASSERT_EQ(retry.status, 200) << retry.raw;
        // A retry rewrites the same message instead of adding one, so the client goes on polling
        // the uuid it has.
        EXPECT_EQ(retry.body["data"]["assistant_message"]["uuid"], id);
        json done = wait_reply(s, t, id);
        EXPECT_EQ(done["status"], "completed");
        EXPECT_EQ(done["content"], "Coucou depuis le service !");
        EXPECT_EQ(done["actions"][0]["type"], "folder");  // actions do not depend on the reply service
        // By now last_request holds the retry, the second request. It must end with the user's
        // text, not with the failed reply, and its first message must carry the stored memory.
        std::lock_guard lock(m);
        EXPECT_EQ(last_request["model"], "petit");
        EXPECT_EQ(last_request["messages"].back()["content"], "ouvre mes téléchargements");
        EXPECT_NE(last_request["messages"][0]["content"].get<std::string>().find("Aime les chats"), std::string::npos);
    }
    // The stop must come first: listen_after_bind returns only then, and join waits for it.
    fake.stop();
    th.join();
}

TEST(Memories, CandidatesComeFromTheChatAndBecomeMemories) {
    ServerProcess s;
    std::string t = s.pair();
    std::string conv = new_conversation(s, t);
    Resp r = post(s, t, conv, "retiens que mon chat s'appelle Moustache.");
    ASSERT_EQ(r.status, 201);
    json cands = s.call("GET", "/api/v1/memory-candidates", nullptr, t).body["data"];
    ASSERT_EQ(cands.size(), 1u);
    // The candidate is the fact alone: "retiens que" and the final full stop are gone and the
    // first letter is a capital. The repeat below has no full stop and still matches it.
    EXPECT_EQ(cands[0]["content"], "Mon chat s'appelle Moustache");
    post(s, t, conv, "retiens que mon chat s'appelle Moustache");  // not proposed twice
    EXPECT_EQ(s.call("GET", "/api/v1/memory-candidates", nullptr, t).body["data"].size(), 1u);

    Resp confirmed = s.call("POST", "/api/v1/memory-candidates/" + cands[0]["uuid"].get<std::string>() + "/confirm", nullptr, t);
    // Confirming creates a memory, hence 201, and the uuid returned is the memory's, not the
    // candidate's. The candidate then leaves its list.
    ASSERT_EQ(confirmed.status, 201);
    std::string mem = confirmed.body["data"]["uuid"];
    EXPECT_TRUE(s.call("GET", "/api/v1/memory-candidates", nullptr, t).body["data"].empty());

    // The companion uses it when asked, and counts the use.
    json reply = say(s, t, conv, "tu te souviens de quoi ?");
    EXPECT_NE(reply["content"].get<std::string>().find("Moustache"), std::string::npos);
    json list = s.call("GET", "/api/v1/memories?per_page=100", nullptr, t).body["data"];
    ASSERT_EQ(list.size(), 1u);
    // Exactly 1: the earlier messages were sent before the memory existed, so only the question
    // above used it.
    EXPECT_EQ(list[0]["use_count"], 1);

    EXPECT_EQ(s.call("POST", "/api/v1/memories/" + mem + "/pin", nullptr, t).body["data"]["pinned"], true);
    EXPECT_EQ(s.call("PATCH", "/api/v1/memories/" + mem, {{"content", "Mon chat : Moustache"}}, t).body["data"]["content"],
              "Mon chat : Moustache");
    // Blank content is refused here, unlike a conversation's blank title, which has the automatic
    // title to fall back on.
    EXPECT_EQ(s.call("PATCH", "/api/v1/memories/" + mem, {{"content", "   "}}, t).status, 422);
    EXPECT_EQ(s.call("DELETE", "/api/v1/memories/" + mem + "/pin", nullptr, t).body["data"]["pinned"], false);
    EXPECT_EQ(s.call("DELETE", "/api/v1/memories/" + mem, nullptr, t).status, 204);
    EXPECT_EQ(s.call("DELETE", "/api/v1/memories/" + mem, nullptr, t).status, 404);

    post(s, t, conv, "n'oublie pas que j'ai piscine le mardi");
    // Index 0 is the new candidate, since confirming the first one emptied the list.
    std::string other = s.call("GET", "/api/v1/memory-candidates", nullptr, t).body["data"][0]["uuid"];
    EXPECT_EQ(s.call("DELETE", "/api/v1/memory-candidates/" + other, nullptr, t).status, 204);
    // Empty for two reasons: the confirmed memory was deleted above, and a dismissed candidate
    // does not become one.
    EXPECT_TRUE(s.call("GET", "/api/v1/memories", nullptr, t).body["data"].empty());
}

TEST(Voice, SpeechIsMp3ForACompletedReply) {
    ServerProcess s(polling_config());
    std::string t = s.pair();
    std::string conv = new_conversation(s, t);
    Resp r = post(s, t, conv, "bonjour");
    std::string id = r.body["data"]["assistant_message"]["uuid"];
    std::string user_id = r.body["data"]["user_message"]["uuid"];
    // Needed because this server never waits in the post: the reply must be completed before
    // speech is asked for.
    wait_reply(s, t, id);

    Resp audio = s.call("POST", "/api/v1/messages/" + id + "/speech", {{"appearance", "ruzo"}}, t);
    ASSERT_EQ(audio.status, 200) << audio.raw.substr(0, 200);
    EXPECT_EQ(audio.content_type, "audio/mpeg");
    // This also protects the reads of the first bytes below, since a failed ASSERT leaves the
    // test.
    ASSERT_GT(audio.raw.size(), 500u);
    bool id3 = audio.raw.compare(0, 3, "ID3") == 0;
    // An MP3 starts with an ID3 tag or directly with a frame, whose first eleven bits are set:
    // 0xff, then the top three bits of the next byte. For example 0xfb & 0xe0 is 0xe0, which
    // passes. The casts matter where char is signed, as 0xff would then read as -1.
    bool frame = static_cast<unsigned char>(audio.raw[0]) == 0xff && (static_cast<unsigned char>(audio.raw[1]) & 0xe0) == 0xe0;
    EXPECT_TRUE(id3 || frame);
    // "byte" is ruzo's former id, so it must give the same voice, down to identical bytes.
    Resp cached = s.call("POST", "/api/v1/messages/" + id + "/speech", {{"appearance", "byte"}}, t);
    EXPECT_EQ(cached.raw, audio.raw);

    EXPECT_EQ(s.call("POST", "/api/v1/messages/" + fresh_uuid() + "/speech", {{"appearance", nullptr}}, t).status, 404);
    // The message exists but is the user's own, hence 422 and not the 404 of an unknown uuid.
    EXPECT_EQ(s.call("POST", "/api/v1/messages/" + user_id + "/speech", {{"appearance", nullptr}}, t).status, 422);
}

TEST(Voice, TranscriptionNeedsAConfiguredCommand) {
    ServerProcess plain;
    Resp r = plain.call("POST", "/api/v1/transcriptions", {{"audio", "AAAA"}, {"mime", "audio/webm"}}, plain.pair());
    EXPECT_EQ(r.status, 501);
    EXPECT_EQ(r.body["error"]["code"], "TRANSCRIPTION_UNAVAILABLE");

    // A stand-in recogniser: prints the recording, which here is the text itself.
    ServerProcess s(json{{"transcription", {{"command", {"/bin/cat", "{file}"}}}}});
    std::string t = s.pair();
    // The server puts the path of the decoded recording in place of {file}. The mime type may
    // carry a codecs parameter.
    Resp ok = s.call("POST", "/api/v1/transcriptions", {{"audio", "Ym9uam91ciBsZSBtb25kZQ=="}, {"mime", "audio/webm;codecs=opus"}}, t);
    ASSERT_EQ(ok.status, 200) << ok.raw;
    EXPECT_EQ(ok.body["data"]["text"], "bonjour le monde");
    // The command is configured this time, so the 422 can only come from the audio, which is not
    // base64.
    EXPECT_EQ(s.call("POST", "/api/v1/transcriptions", {{"audio", "pas du base64!"}, {"mime", "audio/webm"}}, t).status, 422);
}
