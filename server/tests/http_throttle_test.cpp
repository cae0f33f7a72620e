// Guessing codes: wrong pairing codes are counted per client address, wrong
// friend codes per device and per account; once the allowance is used the
// server answers 429 until the failures leave the window, even to a right code.
#include "server_process.hpp"
#include "util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace reveri::test;
using nlohmann::json;

namespace {

const char* kTooMany = "Trop d’essais : réessaie dans quelques minutes.";

void expect_throttled(const Resp& r, const std::string& what) {
    EXPECT_EQ(r.status, 429) << what << ": " << r.raw;
    EXPECT_EQ(r.body["error"]["code"], "TOO_MANY_ATTEMPTS") << what;
    EXPECT_EQ(r.body["error"]["message"], kTooMany) << what;
    EXPECT_FALSE(r.retry_after.empty()) << what;
}

Resp try_code(ServerProcess& s, const std::string& code) {
    return s.call("POST", "/api/v1/pairing/exchange", {{"code", code}, {"device", {{"name", "Poste"}}}});
}

// A pairing exchange sent from another loopback address (127.0.0.2): another client.
int exchange_from_other_address(int port, const std::string& code) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{}, server{};
    local.sin_family = server.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    std::string body = json{{"code", code}, {"device", {{"name", "Voisin"}}}}.dump();
    std::string request = "POST /api/v1/pairing/exchange HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // "HTTP/1.1 201 Created"
    return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : -1;
}

}  // namespace

TEST(Throttle, WrongPairingCodesFromOneAddressAreThrottled) {
    ServerProcess s;
    // Pairing codes are printed with the real clock: the server's stays behind it, so they stay valid.
    s.set_clock(reveri::iso_utc(reveri::SystemClock{}.now() - 3600));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(try_code(s, "REVERI-AAAA-BBBB").status, 401) << i;
    // Successes are not counted: with them, the allowance would already be used.
    ASSERT_EQ(try_code(s, s.pair_code()).status, 201);
    ASSERT_EQ(try_code(s, s.pair_code()).status, 201);
    ASSERT_EQ(try_code(s, "REVERI-CCCC-DDDD").status, 401);

    Resp refused = try_code(s, s.pair_code());
    expect_throttled(refused, "a right code after five wrong ones");
    EXPECT_EQ(refused.retry_after, "600");
    // Another client address keeps its own allowance.
    EXPECT_EQ(exchange_from_other_address(s.port(), s.pair_code()), 201);

    s.advance(599);
    expect_throttled(try_code(s, s.pair_code()), "one second before the window ends");
    s.advance(1);
    EXPECT_EQ(try_code(s, s.pair_code()).status, 201);
}

TEST(Throttle, WrongFriendCodesAreCountedPerDeviceAndPerAccount) {
    ServerProcess s(json{{"limits", {{"friend_code", {{"per_device", 3}, {"per_account", 5}, {"window_seconds", 300}}}}}});
    std::string alice = s.pair("Alice");
    std::string bob_laptop = s.pair("Bob", "Portable");
    std::string bob_tablet = s.pair("Bob", "Tablette");
    std::string carol = s.pair("Carol");
    auto add = [&](const std::string& token, const std::string& code) {
        return s.call("POST", "/api/v1/friends", {{"code", code}}, token);
    };
    std::string alice_code = s.call("POST", "/api/v1/friends/code", nullptr, alice).body["data"]["code"];

    for (const char* wrong : {"AAAAAA", "BBBBBB", "CCCCCC"}) ASSERT_EQ(add(bob_laptop, wrong).status, 404) << wrong;
    expect_throttled(add(bob_laptop, alice_code), "the device's allowance used");
    // The tablet has its own allowance, but the account's is shared.
    for (const char* wrong : {"DDDDDD", "EEEEEE"}) ASSERT_EQ(add(bob_tablet, wrong).status, 404) << wrong;
    expect_throttled(add(bob_tablet, alice_code), "the account's allowance used");
    // Another account is not punished, and the refused tries did not use the code up.
    Resp carol_adds = add(carol, alice_code);
    EXPECT_EQ(carol_adds.status, 201) << carol_adds.raw;

    s.advance(300);
    std::string fresh = s.call("POST", "/api/v1/friends/code", nullptr, alice).body["data"]["code"];
    Resp later = add(bob_laptop, fresh);
    EXPECT_EQ(later.status, 201) << later.raw;
}

namespace {

// Sends `n` requests at once (each on its own connection) and gives their statuses.
std::vector<int> statuses_at_once(int n, const std::function<Resp(int)>& fn) {
    std::vector<std::future<Resp>> calls;
    for (int i = 0; i < n; ++i) calls.push_back(std::async(std::launch::async, fn, i));
    std::vector<int> out;
    for (auto& f : calls) out.push_back(f.get().status);
    return out;
}

int count(const std::vector<int>& statuses, int status) {
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

}  // namespace

// Codes tried at once are each counted before they are checked: no more than the
// allowance is ever tried, whichever request the server reaches first.
TEST(Throttle, WrongCodesSentAtOnceTryNoMoreThanTheAllowance) {
    ServerProcess s;
    std::string token = s.pair("Bob");
    auto pairing = statuses_at_once(40, [&](int i) {
        return try_code(s, "REVERI-AAAA-" + std::string(1, static_cast<char>('A' + i % 26)) + "BBB");
    });
    EXPECT_EQ(count(pairing, 401), 5) << s.errors();  // tried, and wrong
    EXPECT_EQ(count(pairing, 429), 35) << s.errors();

    auto friends = statuses_at_once(40, [&](int i) {
        return s.call("POST", "/api/v1/friends", {{"code", std::string("AAAAA") + static_cast<char>('A' + i % 26)}}, token);
    });
    EXPECT_EQ(count(friends, 404), 5) << s.errors();  // the device's allowance
    EXPECT_EQ(count(friends, 429), 35) << s.errors();
}
