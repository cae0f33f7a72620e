#include "api/http_client.h"
#include "api/proxy.h"
#include "test_support.h"

#include <chrono>

namespace {

using namespace reveri;
using namespace std::chrono_literals;
using apitest::reply;

TEST(ApiPath, AcceptsOnlyPlainPathsUnderApiV1)
{
    for (const char* ok : {"/api/v1/me", "/api/v1/conversations?folder=3&page=2", "/api/v1/a%20b", "/api/v1/é"})
        EXPECT_TRUE(api::checkApiPath(ok)) << ok;
    for (const char* refused :
         {"", "/api/v2/me", "api/v1/me", "/api/v1//me", "/api/v1/../me", "/api/v1/me#x", "/api/v1/me@x",
          "/api/v1/m e", "/api/v1/me\\x", "/api/v1/\tme", "/api/v1/me\u0085", "/api/v1/me\u00a0",
          "/api/v1/me\u2028", "/api/v1/me\u3000", "/api/v1/me\u202f", "/api/v1/me\x7f", "/api/v1/..",
          "/api/v1", "/API/v1/me", "/api/v1/me\xff"})
        EXPECT_FALSE(api::checkApiPath(refused)) << refused;
}

class ProxyTest : public ::testing::Test {
protected:
    apitest::FakeServices fake;
    Answer request(const std::string& method, const std::string& path, const Json& body = nullptr)
    {
        return api::apiRequest(fake.services, method, path, body);
    }
    void TearDown() override { api::http::setTimeoutsForTesting(10s, 150s); }
};

TEST_F(ProxyTest, SendsTheHeadersAndBodyTheServerExpects)
{
    apitest::ScriptedServer server([](auto&, auto& res) { reply(res, 200, R"({"data":{"ok":true}})"); });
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
    fake.vault.readFailure = "illisible";
    EXPECT_EQ(request("GET", "/api/v1/me").error(), "UNAUTHENTICATED");
    EXPECT_EQ(fake.vault.stored(), "t"); // an unreadable token is not deleted
    fake.vault.readFailure.reset();
    EXPECT_EQ(request("put", "/api/v1/me").error(), "Méthode HTTP non supportée : PUT");
    EXPECT_EQ(request("head", "/api/v1/me").error(), "Méthode HTTP non supportée : HEAD");
    EXPECT_EQ(request("geté", "/api/v1/me").error(), "Méthode HTTP non supportée : GETÉ");
    EXPECT_TRUE(server.received().empty());
}

struct AnswerCase {
    const char* name;
    int status;
    const char* body;
    const char* type;
    std::optional<Json> value; // success value, or
    const char* error;         // the error text
    bool tokenKept;
};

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
    api::http::setTimeoutsForTesting(300ms, 700ms);
    {
        apitest::LoopbackSocket silent(16); // accepts (in the kernel) and never answers
        fake.pointAt(silent.address());
        EXPECT_EQ(request("GET", "/api/v1/me").error(), "TIMEOUT");
    }
    {
        apitest::LoopbackSocket full(0);
        ASSERT_TRUE(full.fillAcceptQueue());
        fake.pointAt(full.address());
        EXPECT_EQ(request("GET", "/api/v1/me").error(), "TIMEOUT");
    }
    EXPECT_EQ(fake.vault.stored(), "tok");
}

} // namespace
