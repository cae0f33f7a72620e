/*
 * Exercises requests made with the stored token, along with the path check, the URL building and
 * the nesting count. A fixture test typically points `fake` at a loopback server, sends through
 * `request`, and checks what arrived and what became of the answer and the vault. Where the
 * address itself is under test, connections are routed to a local server while the typed address
 * stays in the settings, so the Host header and target show how it was read. Time-outs and routing
 * are set outside the fixtures and must be put back after use.
 */
#include "address_cases.h"
#include "api/http_client.h"
#include "api/pairing.h"
#include "api/proxy.h"
#include "api/request_url.h"
#include "api/server_address.h"
#include "api/server_json.h"
#include "api/speech.h"
#include "test_support.h"

#include <chrono>
#include <fstream>

namespace {

using namespace reveri;
using namespace std::chrono_literals;
using apitest::reply;

TEST(ApiPath, AcceptsOnlyPlainPathsUnderApiV1)
{
    // A query, percent-escapes and letters beyond ASCII are allowed as they are; the RequestUrl
    // test below shows how they are encoded.
    for (const char* ok : {"/api/v1/me", "/api/v1/conversations?folder=3&page=2", "/api/v1/a%20b", "/api/v1/é"})
        EXPECT_TRUE(api::checkApiPath(ok)) << ok;
    // Dot segments are refused in their escaped forms too, in either case and when just one dot is
    // escaped: URL rules read `.%2e` as `..`, which would climb out of /api/v1. Unicode spaces,
    // control characters and invalid UTF-8 are refused as well, and the prefix is case-sensitive.
    for (const char* refused :
         {"", "/api/v2/me", "api/v1/me", "/api/v1//me", "/api/v1/../me", "/api/v1/me#x", "/api/v1/me@x",
          "/api/v1/m e", "/api/v1/me\\x", "/api/v1/\tme", "/api/v1/me\u0085", "/api/v1/me\u00a0",
          "/api/v1/me\u2028", "/api/v1/me\u3000", "/api/v1/me\u202f", "/api/v1/me\x7f", "/api/v1/..",
          "/api/v1", "/API/v1/me", "/api/v1/me\xff", "/api/v1/%2e%2E/%2e%2e/admin", "/api/v1/.%2e/x",
          "/api/v1/%2E./x"})
        EXPECT_FALSE(api::checkApiPath(refused)) << refused;
}

class ProxyTest : public ::testing::Test {
protected:
    apitest::FakeServices fake;
    // A null body, the default, stands for no body at all, not for the JSON text `null`.
    Answer request(const std::string& method, const std::string& path, const Json& body = nullptr)
    {
        return api::apiRequest(fake.services, method, path, body);
    }
    void TearDown() override { api::http::setTimeoutsForTesting(10s, 150s); }
};

TEST_F(ProxyTest, SendsTheHeadersAndBodyTheServerExpects)
{
    apitest::ScriptedServer server([](auto&, auto& res) { reply(res, 200, R"({"data":{"ok":true}})"); });
    // The slash that ends the address and the one that starts the path must merge: the target
    // below has `/prefix/api`, not `/prefix//api`.
    fake.pointAt(server.address() + "/prefix/");
    fake.vault.token = "tok en";

    Answer posted = request("post", "/api/v1/conversations?folder=3&page=2", Json{{"text", "é"}, {"n", 1}});
    ASSERT_TRUE(posted.ok()) << posted.error();
    EXPECT_EQ(posted.value(), (Json{{"data", {{"ok", true}}}}));
    Answer bare = request("Patch", "/api/v1/me", nullptr);
    ASSERT_TRUE(bare.ok()) << bare.error();
    ASSERT_TRUE(request("POST", "/api/v1/me", nullptr).ok());
    ASSERT_TRUE(request("get", "/api/v1/me").ok());
    ASSERT_TRUE(request("delete", "/api/v1/me/1", Json{{"q", 1}}).ok());

    const auto got = server.received();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/prefix/api/v1/conversations?folder=3&page=2");
    EXPECT_EQ(got[0].header("Accept"), "application/json");
    EXPECT_EQ(got[0].header("Authorization"), "Bearer tok en");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_EQ(Json::parse(got[0].body), (Json{{"text", "é"}, {"n", 1}}));
    EXPECT_EQ(got[1].method, "PATCH");
    EXPECT_EQ(got[2].method, "POST");
    // Without a body there is no Content-Type either, even for POST and PATCH; got[4] shows that a
    // DELETE may carry one.
    for (int i : {1, 2, 3}) {
        EXPECT_FALSE(got[i].hasHeader("Content-Type")) << got[i].method;
        EXPECT_EQ(got[i].body, "") << got[i].method;
        EXPECT_EQ(got[i].header("Authorization"), "Bearer tok en");
    }
    EXPECT_EQ(got[3].method, "GET");
    EXPECT_EQ(got[4].method, "DELETE");
    EXPECT_EQ(got[4].header("Content-Type"), "application/json");
    EXPECT_EQ(got[4].body, R"({"q":1})");
}

TEST_F(ProxyTest, RefusesPathsMethodsAndMissingTokensInOrder)
{
    apitest::ScriptedServer server([](auto&, auto& res) { reply(res, 200, "{}"); });
    fake.pointAt(server.address());

    // The path is checked first, even without a token or a reachable vault.
    fake.vault.openFailure = "bus fermé";
    EXPECT_EQ(request("GET", "/api/v1//me").error(), "Chemin d'API refusé.");
    EXPECT_EQ(request("GET", "/api/v1/me").error(), "Coffre sécurisé inaccessible : bus fermé");
    fake.vault.openFailure.reset();
    // Then the token, before the method.
    EXPECT_EQ(request("put", "/api/v1/me").error(), "UNAUTHENTICATED");
    fake.vault.token = "t";
    // apiRequest gives the same UNAUTHENTICATED for a token it cannot read as for none, where
    // isPaired names the read failure.
    fake.vault.readFailure = "illisible";
    EXPECT_EQ(request("GET", "/api/v1/me").error(), "UNAUTHENTICATED");
    EXPECT_EQ(fake.vault.stored(), "t"); // an unreadable token is not deleted
    fake.vault.readFailure.reset();
    EXPECT_EQ(request("put", "/api/v1/me").error(), "Méthode HTTP non supportée : PUT");
    EXPECT_EQ(request("head", "/api/v1/me").error(), "Méthode HTTP non supportée : HEAD");
    // The method is upper-cased before it is compared, beyond ASCII too: é becomes É in the text.
    EXPECT_EQ(request("geté", "/api/v1/me").error(), "Méthode HTTP non supportée : GETÉ");
    EXPECT_TRUE(server.received().empty());
}

struct AnswerCase {
    const char* name;
    int status;
    const char* body;
    const char* type;
    // std::nullopt means an error is expected; Json(nullptr) is a value that is present and holds
    // JSON null.
    std::optional<Json> value; // success value, or
    const char* error;         // the error text
    bool tokenKept;
};

// The token is deleted on a 401, with or without a body, and on the DEVICE_REVOKED code even under
// status 200; a 403 keeps it. An empty message is passed on as it is, while a missing or
// non-string one gives the generic text. A 200 that is not JSON becomes null instead of an error.
const AnswerCase kAnswers[] = {
    {"204 empty", 204, "", "application/json", Json(nullptr), nullptr, true},
    {"200 not JSON", 200, "<html>hi</html>", "text/html", Json(nullptr), nullptr, true},
    {"200 JSON", 200, R"({"data":[1]})", "application/json", Json{{"data", {1}}}, nullptr, true},
    {"500 server message", 500, R"({"error":{"code":"X","message":"Quota dépassé"}})", "application/json",
     std::nullopt, "Quota dépassé", true},
    {"502 HTML", 502, "<html>Bad gateway</html>", "text/html", std::nullopt,
     "Une erreur est survenue côté serveur.", true},
    {"422 empty message", 422, R"({"error":{"message":""}})", "application/json", std::nullopt, "", true},
    {"404 message not a string", 404, R"({"error":{"message":5}})", "application/json", std::nullopt,
     "Une erreur est survenue côté serveur.", true},
    {"403 keeps the token", 403, R"({"error":{"code":"FORBIDDEN","message":"Interdit"}})", "application/json",
     std::nullopt, "Interdit", true},
    {"401 deletes the token", 401, R"({"error":{"message":"Expiré"}})", "application/json", std::nullopt,
     "UNAUTHENTICATED", false},
    {"401 without body", 401, "", "application/json", std::nullopt, "UNAUTHENTICATED", false},
    {"200 DEVICE_REVOKED", 200, R"({"error":{"code":"DEVICE_REVOKED","message":"Retiré"}})", "application/json",
     std::nullopt, "UNAUTHENTICATED", false},
    {"410 DEVICE_REVOKED", 410, R"({"error":{"code":"DEVICE_REVOKED"}})", "application/json", std::nullopt,
     "UNAUTHENTICATED", false},
};

TEST_F(ProxyTest, TurnsEachAnswerIntoAValueOrAnErrorText)
{
    for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(c.name);
        apitest::ScriptedServer server([&](auto&, auto& res) { reply(res, c.status, c.body, c.type); });
        fake.pointAt(server.address());
        fake.vault.token = "tok";
        const Answer answer = request("GET", "/api/v1/me");
        if (c.value) {
            ASSERT_TRUE(answer.ok()) << answer.error();
            EXPECT_EQ(answer.value(), *c.value);
        } else {
            ASSERT_FALSE(answer.ok());
            EXPECT_EQ(answer.error(), c.error);
        }
        EXPECT_EQ(fake.vault.stored().has_value(), c.tokenKept);
    }
}

TEST_F(ProxyTest, RevokedTokenWithUnreachableVaultGivesTheVaultText)
{
    fake.vault.token = "tok";
    apitest::ScriptedServer server([&](auto&, auto& res) {
        // The handler runs after the token was read and sent, so the failure strikes when
        // apiRequest goes back to the vault to delete it. The vault's text then replaces
        // UNAUTHENTICATED.
        fake.vault.openFailure = "plus de bus"; // the vault goes away while the request runs
        reply(res, 401, "");
    });
    fake.pointAt(server.address());
    EXPECT_EQ(request("GET", "/api/v1/me").error(), "Coffre sécurisé inaccessible : plus de bus");
}

TEST_F(ProxyTest, LosingTheBodyAfterTheStatusLineOnlyLosesTheBody)
{
    fake.vault.token = "tok";
    {
        // 100 bytes announced, 2 sent, connection closed: the status stands, the body counts as null.
        apitest::RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: application/json\r\n\r\n{}");
        fake.pointAt(server.address());
        const Answer answer = request("GET", "/api/v1/me");
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer.value(), Json(nullptr));
    }
    {
        // The message was cut off with the body, so the generic text is all that is left to give.
        apitest::RawServer server("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\n{\"error\"");
        fake.pointAt(server.address());
        EXPECT_EQ(request("GET", "/api/v1/me").error(), "Une erreur est survenue côté serveur.");
    }
    EXPECT_EQ(fake.vault.stored(), "tok");
}

TEST_F(ProxyTest, TransportFailuresAreOfflineOrTimeout)
{
    fake.vault.token = "tok";
    {
        apitest::LoopbackSocket closed(-1); // bound, never listening: refused
        fake.pointAt(closed.address());
        EXPECT_EQ(request("GET", "/api/v1/me").error(), "OFFLINE");
    }
    // The second value bounds the whole request; both are shortened so that the two hanging
    // sockets below end quickly.
    api::http::setTimeoutsForTesting(300ms, 700ms);
    {
        apitest::LoopbackSocket silent(16); // accepts (in the kernel) and never answers
        fake.pointAt(silent.address());
        EXPECT_EQ(request("GET", "/api/v1/me").error(), "TIMEOUT");
    }
    {
        // With its accept queue full the socket completes no further connection, so here it is
        // connecting that hangs, where the silent socket hangs on the answer.
        apitest::LoopbackSocket full(0);
        ASSERT_TRUE(full.fillAcceptQueue());
        fake.pointAt(full.address());
        EXPECT_EQ(request("GET", "/api/v1/me").error(), "TIMEOUT");
    }
    EXPECT_EQ(fake.vault.stored(), "tok");
}

TEST(ServerJson, NestingDepthCountsBracketsOutsideStrings)
{
    // In the fourth text the depth goes { 1, [ 2, { 3, [ 4, and the later {} reaches just 2.
    // Escapes are read in pairs: in `"\\\"]]"` the first two backslashes are one character, and
    // the quote after the third stays inside the string. In the last text the four unmatched
    // closers must not cancel the openers that follow, nor take a size_t count below zero, where
    // it would wrap.
    const std::pair<const char*, size_t> cases[] = {
        {"", 0},
        {"42", 0},
        {"[]", 1},
        {R"({"a":[1,{"b":[]}],"c":{}})", 4},
        {R"(["[[[", "{{", "\"[[", "\\"])", 1},
        {R"([["\\\"]]"]])", 2},
        {"]]]][[", 2}, // not JSON: only an upper bound is promised
    };
    for (const auto& [text, depth] : cases) EXPECT_EQ(api::jsonNestingDepth(text), depth) << text;
}

TEST(RequestUrl, CanonicalAddressThenTheEncodedPath)
{
    // Path and query are encoded by different rules: the path escapes braces and backquotes but
    // leaves `'`, and the query does the reverse. Existing escapes stay, so %20 does not become
    // %2520. The address loses its default port 443 and its upper case, and one with another
    // scheme, a user name or a query gives no URL.
    const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
        {"https://host", "/api/v1/me", "https://host/api/v1/me"},
        {"HTTPS://Host:443/p", "/api/v1/me", "https://host/p/api/v1/me"},
        {"https://host", "/api/v1/thé?q=été&x=\"'", "https://host/api/v1/th%C3%A9?q=%C3%A9t%C3%A9&x=%22%27"},
        {"https://host", "/api/v1/{x}`<>\"'?a={b}`", "https://host/api/v1/%7Bx%7D%60%3C%3E%22'?a={b}`"},
        {"https://host", "/api/v1/a%20b?c=%26", "https://host/api/v1/a%20b?c=%26"},
        {"https://host", "/api/v1/a b\x01", "https://host/api/v1/a%20b%01"},
        {"not a url", "/api/v1/me", std::nullopt},
        {"ftp://host", "/api/v1/me", std::nullopt},
        {"https://u@host", "/api/v1/me", std::nullopt},
        {"https://host?q", "/api/v1/me", std::nullopt},
    };
    for (const auto& [address, path, url] : cases) EXPECT_EQ(api::requestUrl(address, path), url) << address << path;
}

TEST_F(ProxyTest, AnswersNestedDeeperThan512CountAsNull)
{
    fake.vault.token = "tok";
    std::string body;
    apitest::ScriptedServer server([&](auto&, auto& res) { reply(res, 200, body); });
    fake.pointAt(server.address());
    for (bool objects : {false, true}) {
        for (size_t depth : {10, 512, 513, 100'000}) {
            SCOPED_TRACE(testing::Message() << depth << (objects ? " objects" : " arrays"));
            body = apitest::nestedJson(depth, objects);
            const Answer answer = request("GET", "/api/v1/me");
            // Past the limit the answer is still a success, with null for its value, like a 200
            // that is not JSON; pair reports an error instead.
            ASSERT_TRUE(answer.ok()) << answer.error();
            // What the page receives is written from the value: that must not overflow either.
            const std::string envelope = answer.envelope().dump();
            if (depth <= 512) {
                EXPECT_EQ(answer.value(), Json::parse(body));
                EXPECT_EQ(envelope, R"({"ok":true,"value":)" + body + "}");
            } else {
                EXPECT_EQ(answer.value(), Json(nullptr));
                EXPECT_EQ(envelope, R"({"ok":true,"value":null})");
            }
        }
    }
}

// These need an HTTPS test server (OpenSSL); the Windows build's test server is plain HTTP.
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// The path every request of the differential test asks for, and how it must arrive.
const std::string kOddPath = "/api/v1/thé/{1}?q=été";
const std::string kOddPathSent = "/api/v1/th%C3%A9/%7B1%7D?q=%C3%A9t%C3%A9";

struct Destination {
    std::string scheme, authority, path;
};
Destination split(const std::string& url)
{
    const size_t colon = url.find("://");
    const size_t slash = url.find('/', colon + 3);
    return {url.substr(0, colon), url.substr(colon + 3, slash - colon - 3),
            slash == std::string::npos ? "" : url.substr(slash)};
}
std::string hostOf(const std::string& authority)
{
    // An IPv6 address has colons of its own, so it is cut after its bracket: [::1]:8443 gives
    // [::1]. Without a port, find gives npos and the whole authority is kept.
    if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

class AddressDifferentialTest : public ProxyTest {
protected:
    std::vector<std::string> httpsHosts()
    {
        std::vector<std::string> hosts;
        for (const auto& c : apitest::addresses::kAddresses)
            if (c.sentTo && split(c.sentTo).scheme == "https") hosts.push_back(hostOf(split(c.sentTo).authority));
        return hosts;
    }
    // Declared before `tls`, which is given its address: members are built in this order and
    // destroyed in reverse, so the identity outlives the server. httpsHosts runs during that
    // building, so it must not use the members declared below it.
    apitest::TlsIdentity identity{httpsHosts(), fake.dir.path() / "server.pem"};
    apitest::ScriptedServer plain{[](auto&, auto& res) { reply(res, 200, R"({"data":{"token":"t"}})"); }};
    apitest::ScriptedServer tls{[](auto&, auto& res) { reply(res, 200, R"({"data":{"token":"t"}})"); }, 8,
                                &identity};

    // Sends through `typed` wherever it points; gives what the server received.
    std::optional<apitest::Received> sendThrough(const char* typed, const std::function<Answer()>& command,
                                                 const std::string& scheme)
    {
        EXPECT_EQ(fake.services.settings.setServerAddress(typed), std::nullopt);
        apitest::ScriptedServer& server = scheme == "https" ? tls : plain;
        // Connections go to this port whatever host and port the address names, while the Host
        // header and target still follow the address.
        api::http::setRoutingForTesting(server.port(), identity.pemFile());
        // The servers live for the whole test and keep earlier requests, so the new one is found
        // by count; none, or more than one, gives nullopt.
        const size_t before = server.received().size();
        const Answer answer = command();
        EXPECT_TRUE(answer.ok()) << answer.error();
        const auto got = server.received();
        if (got.size() != before + 1) return std::nullopt;
        return got.back();
    }
    void TearDown() override
    {
        // Routing outlives the fixture like the time-outs do. The base TearDown has to be called
        // by hand, as this override replaces it.
        api::http::setRoutingForTesting(0, {});
        ProxyTest::TearDown();
    }
};

TEST_F(AddressDifferentialTest, EveryAcceptedAddressReachesTheServerAsTheUrlRulesReadIt)
{
    fake.vault.token = "tok";
    for (const auto& c : apitest::addresses::kAddresses) {
        if (!c.stored) continue;
        SCOPED_TRACE(c.typed);
        const Destination to = split(c.sentTo);
        const auto got = sendThrough(c.typed, [&] { return request("GET", kOddPath); }, to.scheme);
        ASSERT_TRUE(got) << "nothing reached the server";
        // The Host carries the address's own host and port, not the local port the connection was
        // routed to.
        EXPECT_EQ(got->header("Host"), to.authority);
        EXPECT_EQ(got->target, to.path + kOddPathSent);
    }
}

TEST_F(AddressDifferentialTest, PairUnpairAndSpeakGoWhereApiRequestGoes)
{
    const char* typed = "https:\\\\ho\tst\\my prefix";
    const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
    const std::pair<std::function<Answer()>, std::string> commands[] = {
        {[&] { return api::pair(fake.services, "C", "PC"); }, "/my%20prefix/api/v1/pairing/exchange"},
        {[&] { return api::speak(fake.services, uuid, std::nullopt); },
         "/my%20prefix/api/v1/messages/" + uuid + "/speech"},
        {[&] { return api::unpair(fake.services); }, "/my%20prefix/api/v1/device"},
    };
    for (const auto& [command, target] : commands) {
        SCOPED_TRACE(target);
        // Set again each time, since pair replaces the token and unpair forgets it.
        fake.vault.token = "tok";
        const auto got = sendThrough(typed, command, "https");
        ASSERT_TRUE(got) << "nothing reached the server";
        EXPECT_EQ(got->header("Host"), "host");
        EXPECT_EQ(got->target, target);
    }
}

// A settings file that is there but gives no address: every command that would reach a server
// answers why, sends nothing anywhere and keeps the device paired. Every connection, the
// built-in server's included, is routed to one recording server.
TEST_F(ProxyTest, AnUnusableSettingsFileSendsNothingAnywhere)
{
    const std::string builtIn = hostOf(split(std::string(api::kDefaultApiUrl)).authority);
    // The identity covers the built-in host and the one named in the unusable files, so a request
    // to either would be recorded and not lost to a failed TLS check.
    apitest::TlsIdentity identity{{builtIn, "mine.example"}, fake.dir.path() / "server.pem"};
    apitest::ScriptedServer server{[](auto&, auto& res) { reply(res, 200, R"({"data":{"token":"t"}})"); }, 8,
                                   &identity};
    api::http::setRoutingForTesting(server.port(), identity.pemFile());
    // A guard object, since a failed ASSERT returns at once and ProxyTest's TearDown leaves the
    // routing alone. It is declared after the server, so routing ends before the server goes.
    struct Unrouted {
        ~Unrouted() { api::http::setRoutingForTesting(0, {}); }
    } unrouted;
    fake.vault.token = "tok";

    // The recording server does see what goes to the built-in address.
    ASSERT_TRUE(request("GET", "/api/v1/me").ok());
    // This one request is the baseline: the count must still be 1 after each command below.
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].header("Host"), builtIn);

    const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
    const std::pair<const char*, std::function<Answer()>> commands[] = {
        {"api_request", [&] { return request("GET", "/api/v1/me"); }},
        {"speak", [&] { return api::speak(fake.services, uuid, std::nullopt); }},
        {"pair", [&] { return api::pair(fake.services, "REVERI-AAAA-BBBB", "PC"); }},
        {"unpair", [&] { return api::unpair(fake.services); }},
    };
    const auto file = fake.dir.path() / "config.json";
    // The first text lacks its closing brace and is not JSON; the second is valid JSON but spells
    // the key with a hyphen instead of `api_url`.
    for (const char* content : {"{\n  \"api_url\": \"https://mine.example\"\n", "{\"api-url\": \"https://mine.example\"}"}) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a command runs.
        std::ofstream(file, std::ios::binary) << content;
        for (const auto& [name, command] : commands) {
            SCOPED_TRACE(std::string(name) + " with " + content);
            const Answer answer = command();
            EXPECT_FALSE(answer.ok());
            EXPECT_TRUE(answer.error().starts_with("Fichier de réglages inutilisable (" + file.string() + ").")) << answer.error();
            EXPECT_EQ(server.received().size(), 1u);
            // unpair forgets the token even when the server fails, but not here: without a usable
            // address it gives up and leaves the token in place.
            EXPECT_EQ(fake.vault.stored(), "tok");
        }
    }
}

#endif

TEST_F(ProxyTest, TokenWithAControlCharacterIsNeverSent)
{
    apitest::ScriptedServer server([](auto&, auto& res) { reply(res, 200, "{}"); });
    fake.pointAt(server.address());
    const std::string unusable =
        "Lecture du coffre impossible : le jeton enregistré contient un caractère de contrôle";
    // The token with a NUL is given its length of 4, as the constructor would otherwise stop at
    // `to`. DEL (0x7F) counts as a control character along with those below 0x20.
    for (const std::string& token : {std::string("tok\r\nX-Injected: 1"), std::string("tok\n"), std::string("\ttok"),
                                     std::string("to\0k", 4), std::string("tok\x7f"), std::string("tok\x1b")}) {
        SCOPED_TRACE(testing::PrintToString(token));
        fake.vault.token = token;
        EXPECT_EQ(api::isPaired(fake.services).error(), unusable);
        // isPaired says what is wrong with the token, while these two commands treat it as absent.
        EXPECT_EQ(request("GET", "/api/v1/me").error(), "UNAUTHENTICATED");
        EXPECT_EQ(api::speak(fake.services, "123e4567-e89b-12d3-a456-426614174000", std::nullopt).error(),
                  "UNAUTHENTICATED");
        EXPECT_EQ(fake.vault.stored(), token); // refused, not deleted
        // Unpairing still forgets it here, without telling the server.
        EXPECT_EQ(api::unpair(fake.services).value(), false);
        EXPECT_EQ(fake.vault.stored(), std::nullopt);
    }
    EXPECT_TRUE(server.received().empty());
    fake.vault.token = "tok\x80\u00e9"; // bytes above ASCII are not control characters
    EXPECT_TRUE(request("GET", "/api/v1/me").ok());
}

} // namespace
