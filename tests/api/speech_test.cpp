/*
 * Checks api::speak from the message identifier to the base64 text it returns, against local
 * servers and the in-memory vault. The first test covers the identifier check alone; the others
 * follow a request through sending, server refusals, and failures before or during the transfer.
 * The token is expected to vanish from the vault just when the server revokes it.
 */
#include "api/speech.h"
#include "test_support.h"

namespace {

using namespace reveri;
using apitest::reply;

const std::string kUuid = "123e4567-e89b-12d3-a456-426614174000";

TEST(MessageUuid, ChecksLengthAndAlphabetOnly)
{
    EXPECT_TRUE(api::checkMessageUuid(kUuid));
    EXPECT_TRUE(api::checkMessageUuid("123E4567-E89B-12D3-A456-426614174000"));
    // Positions of the dashes are not checked, so 36 dashes pass.
    EXPECT_TRUE(api::checkMessageUuid(std::string(36, '-')));
    EXPECT_FALSE(api::checkMessageUuid(kUuid.substr(1)));
    EXPECT_FALSE(api::checkMessageUuid(kUuid + "0"));
    EXPECT_FALSE(api::checkMessageUuid("g23e4567-e89b-12d3-a456-426614174000"));
    // The length is counted in bytes: 36 characters here, but é takes two.
    EXPECT_FALSE(api::checkMessageUuid("123e4567-e89b-12d3-a456-42661417400é")); // 37 bytes
    // The identifier becomes part of the URL path, where a slash would start another segment.
    EXPECT_FALSE(api::checkMessageUuid("123e4567/e89b-12d3-a456-426614174000"));
}

class SpeechTest : public ::testing::Test {
protected:
    apitest::FakeServices fake;
};

TEST_F(SpeechTest, SendsTheRequestAndEncodesTheAudio)
{
    std::string audio = "abc";
    // audio is held by reference, so each assignment below changes the next answer.
    apitest::ScriptedServer server([&](auto&, auto& res) { reply(res, 200, audio, "audio/mpeg"); });
    fake.pointAt(server.address());
    fake.vault.token = "tok";

    EXPECT_EQ(api::speak(fake.services, kUuid, "didi").value(), "YWJj");
    // The length is given because the first byte is NUL. The bytes 00 FF 10 80 become "AP8Q" for
    // the first three and "gA==" for the last.
    audio = std::string("\x00\xff\x10\x80", 4);
    EXPECT_EQ(api::speak(fake.services, kUuid, std::nullopt).value(), "AP8QgA==");
    audio = "";
    // An empty body that arrives whole is a success with empty text.
    EXPECT_EQ(api::speak(fake.services, kUuid, std::nullopt).value(), "");

    const auto got = server.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/api/v1/messages/" + kUuid + "/speech");
    EXPECT_EQ(got[0].header("Accept"), "audio/mpeg");
    EXPECT_EQ(got[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_EQ(Json::parse(got[0].body), (Json{{"appearance", "didi"}}));
    // A missing appearance is sent as an explicit null, not left out.
    EXPECT_EQ(Json::parse(got[1].body), (Json{{"appearance", nullptr}}));
}

struct SpeakCase {
    const char* name;
    int status;
    const char* body;
    const char* error;
    bool tokenKept;
};

// Only the last two rows cost the token: a 401, and the code DEVICE_REVOKED under a different
// status.
const SpeakCase kSpeakFailures[] = {
    {"404 message", 404, R"({"error":{"code":"NOT_FOUND","message":"Message introuvable."}})",
     "Message introuvable.", true},
    {"500 HTML", 500, "<html/>", "Une erreur est survenue côté serveur.", true},
    {"401", 401, "", "UNAUTHENTICATED", false},
    {"403 DEVICE_REVOKED", 403, R"({"error":{"code":"DEVICE_REVOKED","message":"x"}})", "UNAUTHENTICATED", false},
};

TEST_F(SpeechTest, MapsServerRefusals)
{
    for (const SpeakCase& c : kSpeakFailures) {
        SCOPED_TRACE(c.name);
        apitest::ScriptedServer server([&](auto&, auto& res) { reply(res, c.status, c.body); });
        fake.pointAt(server.address());
        // Stored again because a revoking row empties the vault.
        fake.vault.token = "tok";
        EXPECT_EQ(api::speak(fake.services, kUuid, "didi").error(), c.error);
        EXPECT_EQ(fake.vault.stored().has_value(), c.tokenKept);
    }
}

TEST_F(SpeechTest, RefusesBeforeSendingAndReportsALostBody)
{
    apitest::ScriptedServer server([](auto&, auto& res) { reply(res, 200, "abc", "audio/mpeg"); });
    fake.pointAt(server.address());
    fake.vault.openFailure = "pas de bus";
    // The vault is already failing here, so this text shows that the identifier is checked first;
    // vault and token follow in that order.
    EXPECT_EQ(api::speak(fake.services, "nope", "didi").error(), "Identifiant invalide.");
    EXPECT_EQ(api::speak(fake.services, kUuid, "didi").error(), "Coffre sécurisé inaccessible : pas de bus");
    fake.vault.openFailure.reset();
    EXPECT_EQ(api::speak(fake.services, kUuid, "didi").error(), "UNAUTHENTICATED");
    EXPECT_TRUE(server.received().empty());

    fake.vault.token = "tok";
    // Three of 1000 announced bytes arrive. apiRequest turns such a loss into null, but speak
    // reports an error.
    apitest::RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Type: audio/mpeg\r\n\r\nID3");
    fake.pointAt(cut.address());
    EXPECT_EQ(api::speak(fake.services, kUuid, "didi").error(), "Audio illisible.");
    apitest::LoopbackSocket closed(-1);
    fake.pointAt(closed.address());
    EXPECT_EQ(api::speak(fake.services, kUuid, "didi").error(), "OFFLINE");
    EXPECT_EQ(fake.vault.stored(), "tok");
}

} // namespace
