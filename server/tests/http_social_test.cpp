// Friend codes, friendships, blocking and visits.
#include "server_process.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace reveri::test;
using nlohmann::json;

namespace {

// Each test gets a fresh fixture, so its own server process and its own two accounts. s is
// declared first because the initialisers of alice and bob call it; moving it below them would use
// it before it is built. The two strings are the tokens the helpers send to say who is calling.
struct Friends : ::testing::Test {
    ServerProcess s;
    std::string alice = s.pair("Alice");
    std::string bob = s.pair("Bob");

    // EXPECT lets a failed call go on to the return, where turning a missing code into a string
    // throws, so a test cannot carry on with an empty code.
    std::string code_of(const std::string& token) {
        Resp r = s.call("POST", "/api/v1/friends/code", nullptr, token);
        EXPECT_EQ(r.status, 201) << r.raw;
        return r.body["data"]["code"];
    }
    // The holder of token redeems a code issued to someone else. The whole answer is returned
    // because the tests also check the refusals.
    Resp add(const std::string& token, const std::string& code) {
        return s.call("POST", "/api/v1/friends", {{"code", code}}, token);
    }
    // The list is seen from the caller's side: the uuid used to visit, remove or block a friend is
    // read from the caller's own list.
    json friends(const std::string& token) { return s.call("GET", "/api/v1/friends", nullptr, token).body["data"]["friends"]; }
    // Reading delivers: a second call with the same token finds nothing, so even a call made only
    // to check uses up what was waiting.
    json visits(const std::string& token) {
        return s.call("GET", "/api/v1/friends/visits?appearance=didi", nullptr, token).body["data"]["visits"];
    }
};

}  // namespace

TEST_F(Friends, CodesAreShortLivedAndSingleUse) {
    Resp r = s.call("POST", "/api/v1/friends/code", nullptr, alice);
    std::string code = r.body["data"]["code"];
    EXPECT_TRUE(std::regex_match(code, std::regex("[A-Z0-9]{6}"))) << code;
    EXPECT_TRUE(r.body["data"]["expires_at"].is_string());

    // Trying one's own code is refused without using it up, as Bob's success with the same code
    // below depends on it.
    Resp own = add(alice, code);
    EXPECT_EQ(own.status, 422);
    // Typed loosely: lower case with a hyphen.
    std::string typed = code.substr(0, 3) + "-" + code.substr(3);
    // std::tolower is undefined for negative values, hence the cast to unsigned char first. A code
    // AB12CD is sent as ab1-2cd.
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Resp added = add(bob, typed);
    ASSERT_EQ(added.status, 201) << added.raw;
    json f = added.body["data"]["friend"];
    EXPECT_EQ(f["name"], "Alice");
    EXPECT_EQ(f["companion"]["name"], "Reveri");
    EXPECT_EQ(f["companion"]["level"], 1);
    EXPECT_EQ(f["companion"]["streak"], 0);
    // Only Bob redeemed a code, yet the friendship shows on Alice's side too.
    EXPECT_EQ(friends(alice)[0]["name"], "Bob");

    std::string carol = s.pair("Carol");
    Resp reused = add(carol, code);
    EXPECT_EQ(reused.status, 404);
    EXPECT_EQ(reused.body["error"]["code"], "INVALID_FRIEND_CODE");

    std::string late = code_of(alice);
    s.advance(601);
    EXPECT_EQ(add(carol, late).status, 404);
    // A code of the wrong length is malformed and gets 422, while a well-formed code that is used
    // or out of date gets 404.
    EXPECT_EQ(add(carol, "ABC").status, 422);
}

TEST_F(Friends, VisitsReachEachDeviceExactlyOnce) {
    ASSERT_EQ(add(bob, code_of(alice)).status, 201);
    // The second device must be paired before the visit leaves, or it would not be among the
    // receivers.
    std::string alice_tablet = s.pair("Alice", "Tablette");
    std::string to_alice = friends(bob)[0]["uuid"];
    ASSERT_EQ(s.call("POST", "/api/v1/friends/" + to_alice + "/visit", {{"appearance", "ruzo"}}, bob).status, 201);

    json v = visits(alice);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]["companion"]["appearance"], "ruzo");
    EXPECT_EQ(v[0]["companion"]["name"], "Reveri");
    EXPECT_EQ(v[0]["from"]["name"], "Bob");
    EXPECT_TRUE(visits(alice).empty());
    EXPECT_EQ(visits(alice_tablet).size(), 1u);
    EXPECT_TRUE(visits(alice_tablet).empty());
    EXPECT_TRUE(visits(bob).empty());
    // A device paired after the visit does not replay it.
    s.advance(5);
    EXPECT_TRUE(visits(s.pair("Alice", "Nouveau")).empty());
}

TEST_F(Friends, RemovingAndBlocking) {
    ASSERT_EQ(add(bob, code_of(alice)).status, 201);
    std::string bob_for_alice = friends(alice)[0]["uuid"];
    EXPECT_EQ(s.call("DELETE", "/api/v1/friends/" + bob_for_alice, nullptr, alice).status, 204);
    EXPECT_TRUE(friends(alice).empty());
    EXPECT_TRUE(friends(bob).empty());

    ASSERT_EQ(add(bob, code_of(alice)).status, 201);
    std::string to_alice = friends(bob)[0]["uuid"];
    ASSERT_EQ(s.call("POST", "/api/v1/friends/" + to_alice + "/visit", {{"appearance", "didi"}}, bob).status, 201);
    // Adding again made a new friendship, so the uuid is read again rather than reused from before
    // the removal.
    bob_for_alice = friends(alice)[0]["uuid"];
    EXPECT_EQ(s.call("POST", "/api/v1/friends/" + bob_for_alice + "/block", nullptr, alice).status, 204);
    EXPECT_TRUE(friends(bob).empty());
    EXPECT_TRUE(visits(alice).empty());  // the visit on its way is dropped
    // Bob can no longer add Alice, nor Alice add Bob.
    EXPECT_EQ(add(bob, code_of(alice)).status, 403);
    // Codes are still issued after a block; the refusal comes when one is redeemed, in both
    // directions.
    EXPECT_EQ(add(alice, code_of(bob)).status, 403);
    EXPECT_EQ(s.call("POST", "/api/v1/friends/" + to_alice + "/visit", {{"appearance", "didi"}}, bob).status, 404);
}

TEST_F(Friends, OneVisitOnItsWayPerFriendAndAFewAnHour) {
    ASSERT_EQ(add(bob, code_of(alice)).status, 201);
    std::string carol = s.pair("Carol");
    ASSERT_EQ(add(bob, code_of(carol)).status, 201);
    json bobs = friends(bob);
    // The order of the list is not relied upon: each uuid is picked by the friend's name.
    std::string to_alice = bobs[0]["name"] == "Alice" ? bobs[0]["uuid"] : bobs[1]["uuid"];
    std::string to_carol = bobs[0]["name"] == "Alice" ? bobs[1]["uuid"] : bobs[0]["uuid"];
    auto send = [&](const std::string& link) {
        return s.call("POST", "/api/v1/friends/" + link + "/visit", {{"appearance", "didi"}}, bob);
    };

    ASSERT_EQ(send(to_alice).status, 201);
    Resp again = send(to_alice);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["error"]["code"], "VISIT_PENDING");
    EXPECT_EQ(send(to_carol).status, 201) << "another friend is another allowance";
    // Once Alice's companion has seen it, the next one may leave: four in the hour.
    for (int i = 1; i < 4; ++i) {
        // Reading the waiting visit is what frees the next one. With 60 seconds between them, the
        // four visits leave at 0, 60, 120 and 180 seconds.
        ASSERT_EQ(visits(alice).size(), 1u) << i;
        s.advance(60);
        ASSERT_EQ(send(to_alice).status, 201) << i;
    }
    // The fourth visit is received first, otherwise the fifth would be refused with 409 and never
    // reach the hourly limit.
    EXPECT_EQ(visits(alice).size(), 1u);
    Resp fifth = send(to_alice);
    EXPECT_EQ(fifth.status, 429);
    EXPECT_EQ(fifth.body["error"]["code"], "TOO_MANY_VISITS");
    // The clock stands at 180, so this moves it to 3600, exactly one hour after the first visit.
    // Those of 60, 120 and 180 still count, which leaves room for one.
    s.advance(3600 - 180);
    EXPECT_EQ(send(to_alice).status, 201) << "the first visit of the hour has left the window";
    // A visit nobody received for a day no longer holds the next one back.
    EXPECT_EQ(send(to_carol).status, 409);
    // Carol never reads her visits, so the one sent to her at the start is still waiting after an
    // hour and gives way only after a day.
    s.advance(86401);
    EXPECT_EQ(send(to_carol).status, 201);
}

TEST_F(Friends, RemovingAFriendCancelsVisitsOnTheirWayBothWays) {
    ASSERT_EQ(add(bob, code_of(alice)).status, 201);
    std::string to_alice = friends(bob)[0]["uuid"];
    std::string to_bob = friends(alice)[0]["uuid"];
    ASSERT_EQ(s.call("POST", "/api/v1/friends/" + to_alice + "/visit", {{"appearance", "didi"}}, bob).status, 201);
    // One visit is left waiting in each direction, so that a removal clearing only the remover's
    // side would be noticed.
    ASSERT_EQ(s.call("POST", "/api/v1/friends/" + to_bob + "/visit", {{"appearance", "ruzo"}}, alice).status, 201);

    ASSERT_EQ(s.call("DELETE", "/api/v1/friends/" + to_bob, nullptr, alice).status, 204);
    EXPECT_TRUE(visits(alice).empty());
    EXPECT_TRUE(visits(bob).empty());
    // Friends again: nothing from before is on its way, so a visit may leave at once.
    ASSERT_EQ(add(alice, code_of(bob)).status, 201);
    EXPECT_EQ(s.call("POST", "/api/v1/friends/" + friends(bob)[0]["uuid"].get<std::string>() + "/visit",
                     {{"appearance", "didi"}}, bob).status, 201);
}
