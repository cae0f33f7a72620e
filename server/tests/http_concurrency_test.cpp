// Requests arriving at the same time: the server answers each one, loses no
// update, and answers 503 with Retry-After when no worker can take a request.
#include "raw_connection.hpp"
#include "server_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <future>
#include <set>

using namespace reveri::test;
using nlohmann::json;

namespace {

// Runs `n` copies of `fn(i)` at once and gives their answers in order.
std::vector<Resp> at_once(int n, const std::function<Resp(int)>& fn) {
    // Destroying a future from std::async waits for its thread, so even when a get() below throws,
    // every call has ended before this function returns. That lets the tests pass lambdas that
    // capture their locals by reference.
    std::vector<std::future<Resp>> calls;
    // The async policy forces a thread per call. With the default policy a call may be deferred
    // until its get(), and the requests could go out one after the other.
    for (int i = 0; i < n; ++i) calls.push_back(std::async(std::launch::async, fn, i));
    std::vector<Resp> out;
    for (auto& f : calls) out.push_back(f.get());
    return out;
}

}  // namespace

TEST(AtOnce, FeedsSpendEachCakeOnce) {
    ServerProcess s{json{{"life", {{"pantry_capacity", 8}}}}};
    std::string t = s.pair();
    s.set_clock("2026-03-02T08:00:00Z");
    s.call("GET", "/api/v1/companion/needs", nullptr, t);
    s.advance(20 * 3600);  // hungry: fullness 0
    auto answers = at_once(8, [&](int) {
        return s.call("POST", "/api/v1/companion/feed", {{"food", "cookie"}, {"appearance", "didi"}}, t);
    });
    int eaten = 0;
    for (const auto& r : answers) {
        ASSERT_EQ(r.status, 200) << r.raw << s.errors();
        // A 200 does not mean that a cake was eaten: the outcome tells, so the count comes from
        // the answers and is not assumed to be 8.
        if (r.body["data"]["outcome"] == "eaten") ++eaten;
    }
    EXPECT_GT(eaten, 0);
    json n = s.call("GET", "/api/v1/companion/needs", nullptr, t).body["data"];
    // A lost update gives back a cake that was eaten, or loses a meal's fullness.
    EXPECT_EQ(n["pantry"]["remaining"], 8 - eaten);
    // Each meal counts for 25, capped at 100: 3 eaten gives 75 with 5 cakes left, 5 eaten gives
    // 100 with 3 left.
    EXPECT_DOUBLE_EQ(n["fullness"].get<double>(), std::min(100.0, 25.0 * eaten));
}

TEST(AtOnce, AMessageSentTwiceIsStoredOnce) {
    ServerProcess s;
    std::string t = s.pair();
    std::string conv = s.call("POST", "/api/v1/conversations", json::object(), t).body["data"]["uuid"];
    // Built once, outside the lambda, so the six posts carry the same client_uuid. A fresh one per
    // call would make six different messages.
    json body = {{"content", "bonjour !"}, {"client_uuid", fresh_uuid()}};
    auto answers = at_once(6, [&](int) { return s.call("POST", "/api/v1/conversations/" + conv + "/messages", body, t); });
    std::set<std::string> users, replies;
    int created = 0;
    for (const auto& r : answers) {
        ASSERT_TRUE(r.status == 201 || r.status == 200) << r.raw << s.errors();
        created += r.status == 201;
        users.insert(r.body["data"]["user_message"]["uuid"].get<std::string>());
        replies.insert(r.body["data"]["assistant_message"]["uuid"].get<std::string>());
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(users.size(), 1u);
    EXPECT_EQ(replies.size(), 1u);
    json list = s.call("GET", "/api/v1/conversations/" + conv + "/messages", nullptr, t).body["data"];
    EXPECT_EQ(list.size(), 2u);
}

TEST(AtOnce, AFriendCodeMakesOneFriendship) {
    ServerProcess s;
    std::string owner = s.pair("alice");
    std::vector<std::string> others = {s.pair("bob"), s.pair("chloe"), s.pair("dina")};
    std::string code = s.call("POST", "/api/v1/friends/code", nullptr, owner).body["data"]["code"];
    auto answers = at_once(3, [&](int i) { return s.call("POST", "/api/v1/friends", {{"code", code}}, others[i]); });
    int made = 0;
    for (const auto& r : answers) {
        ASSERT_TRUE(r.status == 201 || r.status == 404) << r.raw << s.errors();
        made += r.status == 201;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(s.call("GET", "/api/v1/friends", nullptr, owner).body["data"]["friends"].size(), 1u);
}

TEST(AtOnce, SettingsChangedAtOnceAllStay) {
    ServerProcess s;
    std::string t = s.pair();
    // Seven different keys, one per request. A server that read all the settings, changed one and
    // wrote them back without a lock could drop a key saved in between, and the loop at the end
    // would name it.
    const std::vector<std::pair<std::string, json>> changes = {
        {"profile", "lively"}, {"proactivity", "off"}, {"do_not_disturb", true}, {"auto_speak", true},
        {"voice_replies", false}, {"push_to_talk", false}, {"floating_size", "large"}};
    auto answers = at_once(static_cast<int>(changes.size()), [&](int i) {
        return s.call("PATCH", "/api/v1/companion/app-settings", {{"settings", {{changes[i].first, changes[i].second}}}}, t);
    });
    for (const auto& r : answers) ASSERT_EQ(r.status, 200) << r.raw << s.errors();
    json now = s.call("GET", "/api/v1/companion/app-settings", nullptr, t).body["data"]["settings"];
    for (const auto& [key, value] : changes) EXPECT_EQ(now[key], value) << key;
}

TEST(AtOnce, ACandidateConfirmedTwiceMakesOneMemory) {
    ServerProcess s;
    std::string t = s.pair();
    std::string conv = s.call("POST", "/api/v1/conversations", json::object(), t).body["data"]["uuid"];
    s.call("POST", "/api/v1/conversations/" + conv + "/messages",
           {{"content", "retiens que mon chat s'appelle Moustache."}, {"client_uuid", fresh_uuid()}}, t);
    json cands = s.call("GET", "/api/v1/memory-candidates", nullptr, t).body["data"];
    // Stops here unless there is exactly one candidate: cands[0] is read next, and the final count
    // of one memory relies on it.
    ASSERT_EQ(cands.size(), 1u);
    std::string path = "/api/v1/memory-candidates/" + cands[0]["uuid"].get<std::string>() + "/confirm";
    auto answers = at_once(4, [&](int) { return s.call("POST", path, nullptr, t); });
    int made = 0;
    for (const auto& r : answers) {
        // The first confirmation makes the memory and gets 201. A later one finds no candidate
        // left to confirm and gets 404.
        ASSERT_TRUE(r.status == 201 || r.status == 404) << r.raw << s.errors();
        made += r.status == 201;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(s.call("GET", "/api/v1/memories", nullptr, t).body["data"].size(), 1u);
}

// Transcriptions that each hold a worker of the server until released.
class HeldWorkers {
public:
    HeldWorkers() {
        // mkdtemp writes the chosen name over the X characters, so it needs a writable array and
        // not a string literal. If it fails, dir_ stays empty.
        char tmpl[] = "/tmp/reveri-held-XXXXXX";
        if (mkdtemp(tmpl)) dir_ = tmpl;
    }
    // release() comes first: the waiting commands look for their marker inside the directory, so
    // removing it before would leave them looping. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    ~HeldWorkers() {
        release();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    // The server's transcription command: it waits until release().
    json transcriber() const {
        // With sh -c, the argument after the script becomes $0, here the path prefix dir_/held. $$
        // is the shell's process number, so each command leaves its own file, such as held.4211,
        // which started() counts. It then polls for held.go, the file that release() creates, and
        // prints its transcript.
        return {{"command",
                 {"sh", "-c", "touch \"$0.$$\"; while [ ! -e \"$0.go\" ]; do sleep 0.02; done; echo bonjour", dir_ + "/held"}}};
    }
    // Takes n workers, one at a time, each once the previous one holds its worker.
    bool hold(ServerProcess& s, const std::string& token, int n) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; i < n; ++i) {
            holding_.push_back(std::async(std::launch::async, [&s, token] {
                return s.call("POST", "/api/v1/transcriptions", {{"audio", "AAAA"}, {"mime", "audio/webm"}}, token);
            }));
            // For i = 0 this waits until one file exists, for i = 1 until two, within one deadline
            // for all n. The files stay after a release, so hold() works for one call per object.
            while (started() <= i && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return started() == n;
    }
    // Lets the transcriptions end and gives their statuses.
    std::vector<int> release() {
        // Only the file's existence matters to the waiting shells. The temporary stream closes it
        // at once, before the loop below blocks on the answers.
        if (!dir_.empty()) std::ofstream(dir_ + "/held.go").put('\n');
        std::vector<int> statuses;
        for (auto& h : holding_) statuses.push_back(h.get().status);
        // A future gives its value once, so the list is emptied: a later release(), such as the
        // destructor's, has nothing left to wait for and returns no statuses.
        holding_.clear();
        return statuses;
    }

private:
    int started() const {
        int n = 0;
        // held.4211 has the extension .4211 and counts; held.go is the release marker and does
        // not.
        for (const auto& e : std::filesystem::directory_iterator(dir_)) n += e.path().extension() != ".go";
        return n;
    }
    std::string dir_;
    std::vector<std::future<Resp>> holding_;
};

// Every worker busy and no room to wait: the server still reads the request and
// answers 503 with Retry-After (never a reset), then serves again once a worker is free.
TEST(Overload, BusyWorkersGive503WithRetryAfter) {
    HeldWorkers held;
    ServerProcess s{json{{"http_threads", 4}, {"http_queue", 0}, {"transcription", held.transcriber()}}};
    std::string t = s.pair();
    ASSERT_TRUE(held.hold(s, t, 4));

    httplib::Client c("127.0.0.1", s.port());
    auto busy = c.Get("/api/v1/me", {{"Authorization", "Bearer " + t}});
    // The result is false when no answer came, as after a reset; the test stops before busy is
    // dereferenced.
    ASSERT_TRUE(busy) << httplib::to_string(busy.error());
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->get_header_value("Retry-After"), "1");
    EXPECT_EQ(json::parse(busy->body)["error"]["code"], "SERVER_BUSY");
    // The refusal closes the connection even for a client that would keep it.
    Raw raw(s.port());
    // HTTP/1.1 keeps the connection open unless a side says otherwise, and this request has no
    // Connection header, so the close expected below has to come from the server.
    ASSERT_TRUE(raw.send("GET /api/v1/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + t + "\r\n\r\n"));
    auto refused = raw.read_answer();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_TRUE(refused->closes());
    EXPECT_TRUE(raw.closed_by_server());

    for (int status : held.release()) EXPECT_EQ(status, 200);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // The held connections end a moment after their answers.
    while (status != 200 && std::chrono::steady_clock::now() < deadline) {
        status = s.call("GET", "/api/v1/me", nullptr, t).status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, 200);
}

// Most workers held, a kept-alive connection and more posts at once than free workers:
// a post waits for its reply without holding a worker, so each is answered with its
// reply, and the kept-alive connection is never asked to close.
TEST(Overload, RepliesComeInlineWhileWorkersAreBusy) {
    HeldWorkers held;
    // Four workers with three held leave one for the six parallel posts; the queue of 16 has room
    // for the others, so a 503 is not expected here.
    ServerProcess s{json{{"http_threads", 4}, {"http_queue", 16}, {"reply_wait_ms", 5000}, {"transcription", held.transcriber()}}};
    std::string t = s.pair();
    std::string conv = s.call("POST", "/api/v1/conversations", json::object(), t).body["data"]["uuid"];
    ASSERT_TRUE(held.hold(s, t, 3));

    httplib::Client kept("127.0.0.1", s.port());
    kept.set_keep_alive(true);
    httplib::Headers auth = {{"Authorization", "Bearer " + t}};
    auto post = [&](httplib::Client& client) {
        json body = {{"content", "bonjour !"}, {"client_uuid", fresh_uuid()}};
        return client.Post("/api/v1/conversations/" + conv + "/messages", auth, body.dump(), "application/json");
    };
    auto others = at_once(6, [&](int) {
        httplib::Client c("127.0.0.1", s.port());
        auto r = post(c);
        Resp out;
        if (r) {
            out.status = r->status;
            out.body = json::parse(r->body, nullptr, false);
        }
        return out;
    });
    for (int i = 0; i < 3; ++i) {
        auto r = post(kept);
        EXPECT_TRUE(r && r->status == 201) << s.errors();
        if (!r) break;
        EXPECT_NE(r->get_header_value("Connection"), "close");
        EXPECT_EQ(json::parse(r->body)["data"]["assistant_message"]["status"], "completed");
    }
    for (const auto& r : others) {
        EXPECT_EQ(r.status, 201) << s.errors();
        if (r.status == 201) {
            EXPECT_EQ(r.body["data"]["assistant_message"]["status"], "completed");
        }
    }
    // Released only now, so the three workers stayed held during all nine posts above.
    for (int status : held.release()) EXPECT_EQ(status, 200);
}
