/*
 * Exercises pairing, unpairing and the paired check against loopback servers and a fake vault,
 * down to the exact error texts. A test points `fake` at a server, sets the vault's token or a
 * failure, makes the api call, then compares the answer with what the vault and the server ended
 * up holding. The fake is new for each test, but loops and later steps inside a test share it, so
 * tokens are set again per pass and a failure stays in force for the steps after it.
 */
#include "api/http_client.h"
#include "api/pairing.h"
#include "streaming_server.h"
#include "test_support.h"

#include <glib.h>

#include <chrono>

namespace {

using namespace reveri;
using namespace std::chrono_literals;
using apitest::reply;

TEST(DeviceName, TrimmedNameElseHostNameElseDefault)
{
    EXPECT_EQ(api::deviceName("  Bureau de Léa \u3000", "host"), "Bureau de Léa");
    EXPECT_EQ(api::deviceName(" \t ", "my-host"), "my-host");
    EXPECT_EQ(api::deviceName("", " my host "), " my host "); // the host name is taken unchanged
    // A host name made of a space and U+00A0 counts as blank, so the default is used.
    EXPECT_EQ(api::deviceName("", " \u00a0"), "Mon ordinateur");
    EXPECT_EQ(api::deviceName("", ""), "Mon ordinateur");
    // The byte 0xFF cannot occur in UTF-8, so this host name is dropped whole instead of being
    // repaired.
    EXPECT_EQ(api::deviceName("", "bad\xff"), "Mon ordinateur");
}

class PairingTest : public ::testing::Test {
protected:
    apitest::FakeServices fake;
    // The time-outs are set through a free function and outlive the fixture, so they are put back
    // here, where a failed ASSERT cannot skip it.
    void TearDown() override { api::http::setTimeoutsForTesting(10s, 150s); }
};

TEST_F(PairingTest, PairSendsTheCodeAndDeviceWithoutTokenAndStoresTheAnswer)
{
    // `companion` is there to show that pair returns the whole data member and not just the token.
    const Json data = {{"token", "new-token"}, {"companion", {{"name", "Didi"}}}};
    apitest::ScriptedServer server([&](auto&, auto& res) { reply(res, 200, Json{{"data", data}}.dump()); });
    fake.pointAt(server.address());
    // With an old token in place, the test can tell that pair neither sends it nor leaves it
    // stored.
    fake.vault.token = "old-token";

    const Answer answer = api::pair(fake.services, "  reveri-ab12-cd34 \n", "   ");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), data);
    EXPECT_EQ(fake.vault.stored(), "new-token");

    const auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/api/v1/pairing/exchange");
    EXPECT_EQ(got[0].header("Accept"), "application/json");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(got[0].hasHeader("Authorization"));
    // The name is worked out as for the blank name passed above, so the test does not depend on
    // what the machine is called.
    const Json expected = {
        {"code", "reveri-ab12-cd34"},
        {"device",
         {{"name", api::deviceName("", g_get_host_name())},
          {"platform", "linux"},
          {"platform_version", "Linux"},
          {"architecture", "x86_64"},
          {"app_version", "1.0.0"}}},
    };
    EXPECT_EQ(Json::parse(got[0].body), expected);
}

struct PairCase {
    const char* name;
    int status;
    const char* body;
    const char* error;
};

const PairCase kPairFailures[] = {
    {"HTML 502", 502, "<html>Bad gateway</html>", "Réponse inattendue du serveur (code 502)."},
    {"empty 200", 200, "", "Réponse inattendue du serveur (code 200)."},
    {"422 without error", 422, R"({"detail":"x"})", "Une erreur est survenue côté serveur."},
    {"401 is a wrong code", 401, R"({"error":{"code":"INVALID_CODE","message":"Code invalide ou expiré."}})",
     "Code invalide ou expiré."},
    {"token not a string", 200, R"({"data":{"token":42}})", "Jeton absent de la réponse du serveur."},
    {"no data", 200, R"({"token":"t"})", "Jeton absent de la réponse du serveur."},
    // A token that could never go into a header line is not stored.
    {"token with a line break", 200, R"({"data":{"token":"abc\ndef"}})", "Réponse inattendue du serveur (code 200)."},
    {"token with a delete", 201, R"({"data":{"token":"abc\u007f"}})", "Réponse inattendue du serveur (code 201)."},
};

TEST_F(PairingTest, PairFailuresLeaveTheStoredTokenAlone)
{
    for (const PairCase& c : kPairFailures) {
        SCOPED_TRACE(c.name);
        apitest::ScriptedServer server([&](auto&, auto& res) { reply(res, c.status, c.body); });
        fake.pointAt(server.address());
        fake.vault.token = "old";
        EXPECT_EQ(api::pair(fake.services, "C", "PC").error(), c.error);
        EXPECT_EQ(fake.vault.stored(), "old");
        // stored() alone would miss a token that was deleted and written back, so the deletions
        // are counted too.
        EXPECT_EQ(fake.vault.forgets, 0);
    }
}

TEST_F(PairingTest, PairReportsVaultAndTransportFailures)
{
    apitest::ScriptedServer server([](auto&, auto& res) { reply(res, 200, R"({"data":{"token":"t"}})"); });
    fake.pointAt(server.address());
    fake.vault.storeFailure = "collection verrouillée";
    EXPECT_EQ(api::pair(fake.services, "C", "PC").error(), "Enregistrement du jeton impossible : collection verrouillée");
    fake.vault.openFailure = "pas de bus";
    EXPECT_EQ(api::pair(fake.services, "C", "PC").error(), "Coffre sécurisé inaccessible : pas de bus");

    // openFailure is still set, yet the answer is OFFLINE: pair contacts the server before it
    // opens the vault.
    apitest::LoopbackSocket closed(-1);
    fake.pointAt(closed.address());
    EXPECT_EQ(api::pair(fake.services, "C", "PC").error(), "OFFLINE");
}

// `acknowledged` is the value unpair must answer with: true for 200 and 204, and also for 401 and
// 403, where the server already rejects the token.
struct UnpairCase {
    int status;
    bool acknowledged;
};

TEST_F(PairingTest, UnpairForgetsLocallyWhateverTheServerSays)
{
    for (const UnpairCase c : {UnpairCase{204, true}, {200, true}, {401, true}, {403, true}, {404, false},
                               {500, false}}) {
        SCOPED_TRACE(c.status);
        apitest::ScriptedServer server([&](auto&, auto& res) { reply(res, c.status, R"({"data":null})"); });
        fake.pointAt(server.address());
        fake.vault.token = "tok";
        const Answer answer = api::unpair(fake.services);
        // Even a 500 is a success for unpair, since the device has forgotten its token; the
        // server's side of it is told by the value.
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer.value(), c.acknowledged);
        EXPECT_FALSE(fake.vault.stored());
        const auto got = server.received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].method, "DELETE");
        EXPECT_EQ(got[0].target, "/api/v1/device");
        EXPECT_EQ(got[0].header("Authorization"), "Bearer tok");
        EXPECT_EQ(got[0].header("Accept"), "application/json");
    }
}

TEST_F(PairingTest, UnpairWithoutTokenAsksNoServer)
{
    // This 204 would turn the value to true if the server were asked.
    apitest::ScriptedServer server([](auto&, auto& res) { reply(res, 204, ""); });
    fake.pointAt(server.address());
    const Answer answer = api::unpair(fake.services);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), false);
    EXPECT_TRUE(server.received().empty());

    fake.vault.token = "tok";
    fake.vault.forgetFailure = "refusé";
    EXPECT_EQ(api::unpair(fake.services).error(), "Déconnexion impossible : refusé");
    fake.vault.openFailure = "pas de bus";
    EXPECT_EQ(api::unpair(fake.services).error(), "Coffre sécurisé inaccessible : pas de bus");
}

TEST_F(PairingTest, UnpairGivesUpOnASilentServerAfterItsOwnBound)
{
    // The whole-request time-out stays at 150 s: only unpair's own 10 s bound can end this.
    apitest::LoopbackSocket silent(16);
    fake.pointAt(silent.address());
    fake.vault.token = "tok";
    const auto start = std::chrono::steady_clock::now();
    const Answer answer = api::unpair(fake.services);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), false);
    EXPECT_FALSE(fake.vault.stored());
    // The margins allow for coarse timers and a loaded machine: a little under 10 s is accepted,
    // and 30 s is still far from the 150 s time-out.
    EXPECT_GE(elapsed, 9s);
    EXPECT_LT(elapsed, 30s);
}

TEST_F(PairingTest, UnpairStopsOnceTheStatusIsIn)
{
    // Headers announcing a body that never comes: the status is all unpair needs,
    // so none of these waits for unpair's 10 s bound.
    const struct {
        // In the last case an interim 100 comes first. It must be skipped, as the final 200 is the
        // status that decides.
        const char* head;
        bool acknowledged;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 50\r\n\r\n", true},
        {"HTTP/1.1 401 Unauthorized\r\nTransfer-Encoding: chunked\r\n\r\n", true},
        {"HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n", false}, // a body up to the close
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        apitest::StreamingServer server(c.head, 0);
        fake.pointAt(server.address());
        fake.vault.token = "tok";
        const auto start = std::chrono::steady_clock::now();
        const Answer answer = api::unpair(fake.services);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer.value(), c.acknowledged);
        EXPECT_FALSE(fake.vault.stored());
    }
}

TEST_F(PairingTest, UnpairCountsItsBoundFromTheCall)
{
    // Called 8 s ago (it waited for a thread, say): 2 s are left for the server.
    apitest::LoopbackSocket silent(16);
    fake.pointAt(silent.address());
    fake.vault.token = "tok";
    auto start = std::chrono::steady_clock::now();
    Answer answer = api::unpair(fake.services, start - 8s);
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), false);
    // A wait near 2 s passes; a bound restarted at the send would take 10 s and break the upper
    // limit.
    EXPECT_GE(elapsed, 1500ms);
    EXPECT_LT(elapsed, 6s);

    // No time left: the server is not asked, the device is still forgotten.
    apitest::ScriptedServer server([](auto&, auto& res) { reply(res, 204, ""); });
    fake.pointAt(server.address());
    fake.vault.token = "tok";
    // 11 s ago is past the 10 s bound, and the 204 would have given true had the request gone out.
    answer = api::unpair(fake.services, std::chrono::steady_clock::now() - 11s);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), false);
    EXPECT_FALSE(fake.vault.stored());
    EXPECT_TRUE(server.received().empty());
}

TEST_F(PairingTest, IsPairedReadsTheVaultOnly)
{
    EXPECT_EQ(api::isPaired(fake.services).value(), false);
    fake.vault.token = " \t\u3000";
    EXPECT_EQ(api::isPaired(fake.services).value(), false);
    fake.vault.token = "t";
    EXPECT_EQ(api::isPaired(fake.services).value(), true);
    // A token that cannot be read is an error and not `false`, so a locked vault is not mistaken
    // for an unpaired device.
    fake.vault.readFailure = "verrouillé";
    EXPECT_EQ(api::isPaired(fake.services).error(), "Lecture du coffre impossible : verrouillé");
    fake.vault.openFailure = "pas de bus";
    EXPECT_EQ(api::isPaired(fake.services).error(), "Coffre sécurisé inaccessible : pas de bus");
}

} // namespace

namespace {

using namespace reveri;
using apitest::reply;

TEST_F(PairingTest, PairAnswersNestedDeeperThan512AreUnreadable)
{
    std::string body;
    apitest::ScriptedServer server([&](auto&, auto& res) { reply(res, 200, body); });
    fake.pointAt(server.address());
    for (bool objects : {false, true}) {
        // 512 is the last depth accepted and 513 the first refused; 100,000 could exhaust the
        // stack of a recursive parser or writer.
        for (size_t depth : {10, 512, 513, 100'000}) {
            SCOPED_TRACE(testing::Message() << depth << (objects ? " objects" : " arrays"));
            // The answer object and its data member are two of the levels.
            body = R"({"data":{"token":"t)" + std::to_string(depth) + R"(","deep":)" +
                   apitest::nestedJson(depth - 2, objects) + "}}";
            fake.vault.token.reset();
            const Answer answer = api::pair(fake.services, "C", "PC");
            if (depth <= 512) {
                ASSERT_TRUE(answer.ok()) << answer.error();
                // Cuts the data value out of the body: `{"data":` is 8 characters and the closing
                // brace 1, hence size - 9. Comparing text also requires token to stay ahead of
                // deep.
                EXPECT_EQ(answer.envelope().dump(), R"({"ok":true,"value":)" + body.substr(8, body.size() - 9) + "}");
                EXPECT_EQ(fake.vault.stored(), "t" + std::to_string(depth));
            } else {
                EXPECT_EQ(answer.error(), "Réponse inattendue du serveur (code 200).");
                EXPECT_EQ(fake.vault.stored(), std::nullopt);
            }
        }
    }
}

} // namespace
