// Text the server reads (query, path, the headers it uses, JSON bodies) is taken
// the same way on both engines: bytes that are not UTF-8 answer 400, a NUL
// character answers 422, and neither reaches the database.
#include "server_process.hpp"
#include "util.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace reveri::test;
using nlohmann::json;

namespace {

// Sends the request's bytes as they are (no client library re-encodes them) and
// reads the answer until the server closes the connection.
Resp raw_request(int port, const std::string& method, const std::string& target, const std::string& body,
                 const std::string& authorization) {
    Resp r;
    // SOCK_CLOEXEC keeps this socket out of any program the test process starts meanwhile; an
    // inherited copy would hold the connection open.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return r;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return r;
    }
    // Connection: close asks the server to end the connection after its answer. The read loop
    // below relies on it, having no other sign that the answer is complete.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
    // Content-Length counts bytes, which is what size() gives, so text that is not UTF-8 is
    // announced at its true length. An empty body sends neither header.
    if (!body.empty())
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    std::size_t sent = 0;
    // write() may take only part of the request, so the loop goes on from where it stopped. After
    // an error it gives up sending but still reads what the server answered.
    while (sent < request.size()) {
        ssize_t n = ::write(fd, request.data() + sent, request.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // Twelve characters is the least that holds a status: "HTTP/1.1 " fills positions 0 to 8 and
    // the three digits 9 to 11. Anything shorter leaves r as it was created.
    if (answer.size() < 12) return r;
    r.status = std::stoi(answer.substr(9, 3));  // "HTTP/1.1 400 Bad Request"
    auto end = answer.find("\r\n\r\n");
    r.raw = end == std::string::npos ? std::string() : answer.substr(end + 4);
    r.body = json::parse(r.raw, nullptr, false);
    // A discarded value would throw when a test looks up "error" in it. Null turns into an object
    // under operator[], so the test reports an ordinary mismatch.
    if (r.body.is_discarded()) r.body = nullptr;
    return r;
}

struct Case {
    const char* what;
    std::string method;
    std::string target;  // {conv} stands for a conversation of the device
    std::string body;
    std::string authorization;  // {token} stands for the device's token
};

const std::string kDevice = "Bearer {token}";

std::string fill(std::string s, const std::string& name, const std::string& value) {
    // The search resumes after the inserted text, so a value that contains the name is not filled
    // again. For "/a/{conv}/b" with "12", the name is at 3 and the next search starts at 5.
    for (auto pos = s.find(name); pos != std::string::npos; pos = s.find(name, pos + value.size())) s.replace(pos, name.size(), value);
    return s;
}

}  // namespace

TEST(Input, TextThatIsNotUtf8IsRefusedWith400) {
    ServerProcess s;
    std::string t = s.pair();
    std::string conv = s.call("POST", "/api/v1/conversations", json::object(), t).body["data"]["uuid"];
    // Percent escapes carry the bad bytes in the targets; the token and the bodies hold them raw.
    // E2 82 lacks the third byte that E2 announces, C0 AF spells "/" in two bytes instead of one,
    // ED A0 80 is U+D800, and F4 90 80 80 is 0x110000, one past the last code point. The unknown
    // path expects 400 and not 404, and the pairing call has no token: the text check has to win
    // in both.
    const std::vector<Case> cases = {
        {"a query value", "GET", "/api/v1/conversations?folder=%FF", "", kDevice},
        {"a query value cut in a character", "GET", "/api/v1/conversations?appearance=%E2%82", "", kDevice},
        {"an overlong form", "GET", "/api/v1/conversations?folder=%C0%AF", "", kDevice},
        {"an encoded surrogate", "GET", "/api/v1/conversations?folder=%ED%A0%80", "", kDevice},
        {"beyond U+10FFFF", "GET", "/api/v1/conversations?folder=%F4%90%80%80", "", kDevice},
        {"a query key the route does not read", "GET", "/api/v1/memories?%FF=1", "", kDevice},
        {"a path that names no route", "GET", "/api/v1/conversations/%FF%FE", "", kDevice},
        {"the token", "GET", "/api/v1/me", "", "Bearer \xff\xfe"},
        {"a body string", "POST", "/api/v1/memories", "{\"content\": \"caf\xe9\"}", kDevice},
        {"a body string with a surrogate", "POST", "/api/v1/conversations/{conv}/messages",
         "{\"content\": \"\xed\xa0\x80\"}", kDevice},
        {"a body before any token", "POST", "/api/v1/pairing/exchange", "{\"code\": \"REVERI-\xc3\"}", ""},
    };
    for (const auto& k : cases) {
        Resp r = raw_request(s.port(), k.method, fill(k.target, "{conv}", conv), k.body, fill(k.authorization, "{token}", t));
        EXPECT_EQ(r.status, 400) << k.what << ": " << r.raw << s.errors();
        EXPECT_EQ(r.body["error"]["code"], "INVALID_UTF8") << k.what;
        EXPECT_EQ(r.body["error"]["message"], "La requête contient du texte qui n’est pas en UTF-8 valide.") << k.what;
    }
    // The refused POST cases aimed at the memories and at this conversation, so both must still be
    // empty.
    EXPECT_EQ(s.call("GET", "/api/v1/memories", nullptr, t).body["data"].size(), 0u);
    EXPECT_EQ(s.call("GET", "/api/v1/conversations/" + conv + "/messages", nullptr, t).body["data"].size(), 0u);
}

TEST(Input, ANulCharacterInTextIsRefusedWith422AndNothingIsStored) {
    ServerProcess s;
    // Pairing codes are printed with the real clock: the server's stays behind it, so they stay valid.
    s.set_clock(reveri::iso_utc(reveri::SystemClock{}.now() - 3600));
    std::string t = s.pair();
    std::string conv = s.call("POST", "/api/v1/conversations", json::object(), t).body["data"]["uuid"];
    const std::vector<Case> cases = {
        {"a memory", "POST", "/api/v1/memories", R"({"content": "j’aime\u0000 les chats"})", kDevice},
        {"a message", "POST", "/api/v1/conversations/{conv}/messages",
         R"({"content": "bonjour\u0000 toi", "client_uuid": ")" + fresh_uuid() + "\"}", kDevice},
        {"a folder name", "POST", "/api/v1/folders", R"({"name": "école\u0000"})", kDevice},
        {"a conversation title", "PATCH", "/api/v1/conversations/{conv}", R"({"title": "\u0000titre"})", kDevice},
        {"a member's name", "POST", "/api/v1/memories", R"({"content": "ok", "n\u0000te": 1})", kDevice},
        {"a nested string", "POST", "/api/v1/device/heartbeat", R"({"app_version": ["1.0\u0000"]})", kDevice},
        {"a query value", "GET", "/api/v1/conversations?folder=a%00b", "", kDevice},
        {"a device name at pairing", "POST", "/api/v1/pairing/exchange",
         json{{"code", s.pair_code()}, {"device", {{"name", std::string("Poste\0 du salon", 15)}}}}.dump(), ""},
    };
    for (const auto& k : cases) {
        Resp r = raw_request(s.port(), k.method, fill(k.target, "{conv}", conv), k.body, fill(k.authorization, "{token}", t));
        EXPECT_EQ(r.status, 422) << k.what << ": " << r.raw << s.errors();
        EXPECT_EQ(r.body["error"]["code"], "VALIDATION_ERROR") << k.what;
        EXPECT_EQ(r.body["error"]["message"], "Le texte ne peut pas contenir de caractère nul.") << k.what;
    }
    // Nothing of it was stored, cut or whole.
    EXPECT_EQ(s.call("GET", "/api/v1/memories", nullptr, t).body["data"].size(), 0u);
    EXPECT_EQ(s.call("GET", "/api/v1/folders", nullptr, t).body["data"].size(), 0u);
    EXPECT_EQ(s.call("GET", "/api/v1/conversations/" + conv + "/messages", nullptr, t).body["data"].size(), 0u);
    json listed = s.call("GET", "/api/v1/conversations", nullptr, t).body["data"];
    // The one conversation is the one made above without a title, so null shows that the refused
    // PATCH changed nothing, not even to an empty title.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0]["title"].is_null()) << listed;
    std::string devices;
    s.cli({"devices"}, &devices);
    EXPECT_EQ(devices.find("salon"), std::string::npos) << devices;
}

TEST(Input, TextInEveryScriptIsKeptWhole) {
    ServerProcess s;
    std::string t = s.pair();
    // Two-, three- and four-byte characters, and the escapes JSON allows for them.
    const std::string text = "Élodie a dit « bonjour » 🌟 — 日本 \\u00e9\\ud83d\\ude00";
    const std::string stored = "Élodie a dit « bonjour » 🌟 — 日本 é😀";
    Resp made = raw_request(s.port(), "POST", "/api/v1/memories", "{\"content\": \"" + text + "\"}", "Bearer " + t);
    ASSERT_EQ(made.status, 201) << made.raw << s.errors();
    EXPECT_EQ(made.body["data"]["content"], stored);
    std::string folder = s.call("POST", "/api/v1/folders", {{"name", "Été"}}, t).body["data"]["uuid"];
    // %C3%89t%C3%A9 is the folder name Été, percent-encoded. Only the status is checked, as this
    // test makes no conversation to list.
    Resp filtered = raw_request(s.port(), "GET", "/api/v1/conversations?folder=%C3%89t%C3%A9&appearance=%F0%9F%8C%9F", "",
                                "Bearer " + t);
    EXPECT_EQ(filtered.status, 200) << filtered.raw << s.errors();
    EXPECT_FALSE(folder.empty());
}
