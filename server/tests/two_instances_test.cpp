// Two servers on one PostgreSQL database, as behind a load balancer: a client
// may talk to either, and one that dies leaves its replies to the other.
#include "chat_service.hpp"
#include "postgres_cluster.hpp"
#include "server_process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace reveri::test;
using nlohmann::json;

namespace {

json instance_config(const ScriptedChatService& svc, const std::string& model) {
    return {{"assistant", {{"backend", "openai"}, {"openai", {{"base_url", svc.base_url()}, {"model", model}, {"timeout_seconds", 60}}}}},
            {"reply_wait_ms", 0},
            {"reply_lease_seconds", 1},
            {"reply_poll_ms", 50},
            {"limits", {{"friend_code", {{"per_device", 3}, {"per_account", 5}, {"window_seconds", 300}}}}}};
}

json completion(const std::string& content) {
    return {{"id", "chatcmpl-test"},
            {"object", "chat.completion"},
            {"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}})}};
}

}  // namespace

TEST(TwoInstances, OneDatabaseServesEitherAndTakesOverReplies) {
    if (!testing_postgres()) GTEST_SKIP() << "needs PostgreSQL: runs as server.openai.pg.TwoInstances.*";
    std::string database = create_database();
    // The model name tells the instances apart: A's replies wait until A is gone.
    std::atomic<bool> a_alive{true};
    std::atomic<int> a_asked{0};
    ScriptedChatService svc;
    svc.answer([&](const httplib::Request& rq, httplib::Response& rs) {
        json b = json::parse(rq.body, nullptr, false);
        bool from_a = b.is_object() && b.value("model", "") == "a";
        if (from_a) {
            ++a_asked;
            while (a_alive) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // until A is killed
            return;
        }
        rs.set_content(completion("Bonjour de B !").dump(), "application/json");
    });
    ServerProcess a(instance_config(svc, "a"), true, database);
    ServerProcess b(instance_config(svc, "b"), true, database);

    // One device, its requests alternating between the instances.
    std::string code = a.pair_code("famille");
    Resp paired = b.call("POST", "/api/v1/pairing/exchange", {{"code", code}, {"device", {{"name", "Poste"}}}});
    ASSERT_EQ(paired.status, 201) << paired.raw;
    std::string t = paired.body["data"]["token"];
    EXPECT_EQ(a.call("POST", "/api/v1/pairing/exchange", {{"code", code}, {"device", {{"name", "Autre"}}}}).status, 401)
        << "a pairing code serves once, whichever instance is asked";
    std::string conv = a.call("POST", "/api/v1/conversations", json::object(), t).body["data"]["uuid"];
    EXPECT_EQ(b.call("GET", "/api/v1/conversations/" + conv + "/messages", nullptr, t).status, 200);
    EXPECT_EQ(b.call("POST", "/api/v1/companion/feed", {{"food", "cookie"}}, t).status, 200);
    EXPECT_EQ(a.call("GET", "/api/v1/companion/needs", nullptr, t).body["data"]["pantry"]["remaining"],
              b.call("GET", "/api/v1/companion/needs", nullptr, t).body["data"]["pantry"]["remaining"]);

    // A friend code made on one instance, redeemed on the other.
    std::string friend_token = b.pair("ami");
    std::string fcode = a.call("POST", "/api/v1/friends/code", nullptr, t).body["data"]["code"];
    Resp added = b.call("POST", "/api/v1/friends", {{"code", fcode}}, friend_token);
    ASSERT_EQ(added.status, 201) << added.raw << b.errors();
    EXPECT_EQ(a.call("GET", "/api/v1/friends", nullptr, t).body["data"]["friends"].size(), 1u);

    // Wrong friend codes counted across both instances: the third is refused by either.
    std::string intruder = a.pair("intrus");
    EXPECT_EQ(a.call("POST", "/api/v1/friends", {{"code", "ZZZZZZ"}}, intruder).status, 404);
    EXPECT_EQ(b.call("POST", "/api/v1/friends", {{"code", "YYYYYY"}}, intruder).status, 404);
    EXPECT_EQ(a.call("POST", "/api/v1/friends", {{"code", "XXXXXX"}}, intruder).status, 404);
    EXPECT_EQ(b.call("POST", "/api/v1/friends", {{"code", "WWWWWW"}}, intruder).status, 429);

    // Replies pending on A when A dies: B takes them once A's leases run out.
    std::vector<std::string> replies;
    for (const char* text : {"bonjour", "tu es là ?"}) {
        Resp r = a.call("POST", "/api/v1/conversations/" + conv + "/messages", {{"content", text}, {"client_uuid", fresh_uuid()}}, t);
        ASSERT_EQ(r.status, 201) << r.raw;
        replies.push_back(r.body["data"]["assistant_message"]["uuid"]);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (a_asked < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(a_asked, 2) << "A produces the replies it stored";
    a.kill_now();
    a_alive = false;
    for (const auto& uuid : replies) {
        json m = wait_reply(b, t, uuid);
        EXPECT_EQ(m["status"], "completed") << m.dump();
        EXPECT_EQ(m["content"], "Bonjour de B !");
    }
}
