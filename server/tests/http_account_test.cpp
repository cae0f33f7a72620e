// Pairing, device tokens, envelopes and account-level endpoints.
#include "server_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace reveri::test;
using nlohmann::json;

namespace {

void expect_error(const Resp& r, int status, const std::string& code) {
    EXPECT_EQ(r.status, status) << r.raw;
    ASSERT_TRUE(r.body.is_object()) << r.raw;
    EXPECT_EQ(r.body["error"]["code"], code) << r.raw;
    EXPECT_TRUE(r.body["error"]["message"].is_string());
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST(Pairing, CodeIsExchangedOnceForALongRandomToken) {
    ServerProcess s;
    std::string code = s.pair_code("famille");
    EXPECT_TRUE(std::regex_match(code, std::regex("REVERI-[A-Z0-9]{4}-[A-Z0-9]{4}"))) << code;

    // The host trims but does not upper-case what the user typed.
    std::string typed = code;
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Resp r = s.call("POST", "/api/v1/pairing/exchange",
                    {{"code", typed},
                     {"device", {{"name", "Salon"}, {"platform", "linux"}, {"platform_version", "Linux"},
                                 {"architecture", "x86_64"}, {"app_version", "1.0.0"}}}});
    ASSERT_EQ(r.status, 201) << r.raw;
    std::string token = r.body["data"]["token"];
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));  // 256 bits
    EXPECT_EQ(r.body["data"]["companion"]["name"], "Reveri");
    EXPECT_EQ(s.call("GET", "/api/v1/me", nullptr, token).body["data"]["device"]["name"], "Salon");

    Resp again = s.call("POST", "/api/v1/pairing/exchange", {{"code", code}, {"device", {{"name", "Autre"}}}});
    expect_error(again, 401, "INVALID_PAIRING_CODE");
    EXPECT_EQ(again.body["error"]["message"], "Code d’appairage invalide ou expiré. Demandez un nouveau code.");

    // Only a hash of the token is kept on disk.
    for (const auto& f : std::filesystem::directory_iterator(s.data_dir()))
        EXPECT_EQ(read_all(f.path()).find(token), std::string::npos) << f.path();
}

// The administration commands read the same configuration file as the server: a new account
// made by pair-code gets the configured companion name.
TEST(Pairing, CommandLineTakesTheServersConfiguration) {
    ServerProcess s(json{{"companion_name", "Plume"}});
    std::string code;
    ASSERT_EQ(s.cli({"pair-code", "--account", "nouveau", "--config", s.data_dir() + "/config.json"}, &code), 0);
    Resp r = s.call("POST", "/api/v1/pairing/exchange", {{"code", code.substr(0, code.find('\n'))}, {"device", json::object()}});
    ASSERT_EQ(r.status, 201) << r.raw;
    EXPECT_EQ(r.body["data"]["companion"]["name"], "Plume");
    EXPECT_EQ(s.cli({"devices", "--account", "nouveau", "--config", s.data_dir() + "/config.json"}), 0);
    EXPECT_NE(s.cli({"pair-code", "--config", s.data_dir() + "/absent.json"}), 0);
}

TEST(Pairing, CodeExpiresAfterTenMinutes) {
    ServerProcess s;
    std::string fresh = s.pair_code();
    std::string stale = s.pair_code();
    s.advance(9 * 60);
    EXPECT_EQ(s.call("POST", "/api/v1/pairing/exchange", {{"code", fresh}, {"device", json::object()}}).status, 201);
    s.advance(61);
    expect_error(s.call("POST", "/api/v1/pairing/exchange", {{"code", stale}, {"device", json::object()}}), 401,
                 "INVALID_PAIRING_CODE");
}

TEST(Pairing, MalformedCodesAndBodiesAreRefused) {
    ServerProcess s;
    for (json body : {json{{"code", ""}}, json{{"code", "REVERI-0000"}}, json{{"code", 42}}, json::array()}) {
        Resp r = s.call("POST", "/api/v1/pairing/exchange", body);
        EXPECT_GE(r.status, 400) << body.dump();
        EXPECT_TRUE(r.body.contains("error")) << body.dump();
    }
}

TEST(DeviceToken, MissingOrUnknownTokenIsUnauthenticated) {
    ServerProcess s;
    s.pair();
    for (const char* path : {"/api/v1/me", "/api/v1/companion/needs", "/api/v1/conversations", "/api/v1/friends"}) {
        expect_error(s.call("GET", path), 401, "UNAUTHENTICATED");
        expect_error(s.call("GET", path, nullptr, std::string(64, 'a')), 401, "UNAUTHENTICATED");
    }
    expect_error(s.call("POST", "/api/v1/messages/00000000-0000-4000-8000-000000000000/speech", {{"appearance", nullptr}}),
                 401, "UNAUTHENTICATED");
}

TEST(DeviceToken, RemovedDevicesAreRevokedAndOthersKeepWorking) {
    ServerProcess s;
    std::string first = s.pair("famille", "Cuisine");
    std::string second = s.pair("famille", "Chambre");

    EXPECT_EQ(s.call("DELETE", "/api/v1/device", nullptr, first).status, 204);
    expect_error(s.call("GET", "/api/v1/me", nullptr, first), 401, "DEVICE_REVOKED");
    EXPECT_EQ(s.call("GET", "/api/v1/me", nullptr, second).status, 200);

    // Removal from the server side (the "Mes appareils" list).
    std::string uuid = s.call("GET", "/api/v1/me", nullptr, second).body["data"]["device"]["uuid"];
    EXPECT_EQ(s.cli({"revoke-device", uuid}), 0);
    expect_error(s.call("POST", "/api/v1/device/heartbeat", {{"app_version", "1.0.0"}}, second), 401, "DEVICE_REVOKED");
    EXPECT_NE(s.cli({"revoke-device", uuid}), 0);
}

TEST(Heartbeat, AnswersTheConfiguredMinimumVersion) {
    ServerProcess plain;
    Resp r = plain.call("POST", "/api/v1/device/heartbeat", {{"app_version", "1.0.0"}, {"platform_version", "Linux"}},
                        plain.pair());
    ASSERT_EQ(r.status, 200);
    EXPECT_FALSE(r.body["data"].contains("minimum_desktop_version"));

    ServerProcess strict(json{{"minimum_desktop_version", "1.4.0"}});
    r = strict.call("POST", "/api/v1/device/heartbeat", {{"app_version", "1.0.0"}}, strict.pair());
    EXPECT_EQ(r.body["data"]["minimum_desktop_version"], "1.4.0");
}

TEST(Envelope, UnknownPathsAndBrokenJsonGiveFrenchErrors) {
    ServerProcess s;
    std::string t = s.pair();
    Resp r = s.call("GET", "/api/v1/nowhere", nullptr, t);
    expect_error(r, 404, "NOT_FOUND");
    EXPECT_EQ(r.body["error"]["message"], "Ressource introuvable.");
    expect_error(s.call("GET", "/api/v1/messages/not-a-uuid", nullptr, t), 404, "NOT_FOUND");

    httplib::Client c("127.0.0.1", s.port());
    auto raw = c.Post("/api/v1/folders", {{"Authorization", "Bearer " + t}}, "{oops", "application/json");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->status, 400);
    EXPECT_EQ(json::parse(raw->body)["error"]["code"], "INVALID_JSON");
    // The test clock does not exist unless asked for.
    ServerProcess released(json::object(), false);
    EXPECT_EQ(released.call("POST", "/test/clock", {{"advance_seconds", 60}}).status, 404);
}

TEST(Account, ExclusiveAppearancesAreNotFoundUntilGranted) {
    ServerProcess s;
    std::string t = s.pair("famille");
    Resp none = s.call("GET", "/api/v1/companion/exclusive", nullptr, t);
    expect_error(none, 404, "NOT_FOUND");
    EXPECT_EQ(none.body["error"]["message"], "Ressource introuvable.");

    ASSERT_EQ(s.cli({"account", "--account", "famille", "--grant", "derur", "--companion", "Nougat"}), 0);
    Resp granted = s.call("GET", "/api/v1/companion/exclusive", nullptr, t);
    ASSERT_EQ(granted.status, 200);
    EXPECT_EQ(granted.body["data"]["appearances"][0]["id"], "derur");
    EXPECT_TRUE(granted.body["data"]["appearances"][0]["sheets"].is_object());
    EXPECT_EQ(s.call("GET", "/api/v1/me", nullptr, t).body["data"]["companion"]["name"], "Nougat");
}

TEST(Account, AppSettingsFollowTheLevel) {
    ServerProcess s;
    std::string t = s.pair("famille");
    json a = s.call("GET", "/api/v1/companion/app-settings", nullptr, t).body["data"];
    EXPECT_EQ(a["level"], "full");
    EXPECT_EQ(a["customized"], false);
    EXPECT_EQ(a["settings"]["voice_replies"], true);
    EXPECT_NE(std::find(a["editable"].begin(), a["editable"].end(), "profile"), a["editable"].end());

    Resp p = s.call("PATCH", "/api/v1/companion/app-settings", {{"settings", {{"profile", "lively"}, {"auto_speak", true}}}}, t);
    ASSERT_EQ(p.status, 200) << p.raw;
    EXPECT_EQ(p.body["data"]["customized"], true);
    EXPECT_EQ(p.body["data"]["settings"]["profile"], "lively");
    EXPECT_EQ(s.call("GET", "/api/v1/companion/app-settings", nullptr, t).body["data"]["settings"]["auto_speak"], true);

    expect_error(s.call("PATCH", "/api/v1/companion/app-settings", {{"settings", {{"profile", "fou"}}}}, t), 422,
                 "VALIDATION_ERROR");
    expect_error(s.call("PATCH", "/api/v1/companion/app-settings", {{"settings", {{"couleur", "rose"}}}}, t), 422,
                 "VALIDATION_ERROR");

    ASSERT_EQ(s.cli({"account", "--account", "famille", "--level", "child"}), 0);
    json child = s.call("GET", "/api/v1/companion/app-settings", nullptr, t).body["data"];
    EXPECT_EQ(child["level"], "child");
    EXPECT_TRUE(child["editable"].empty());
    expect_error(s.call("PATCH", "/api/v1/companion/app-settings", {{"settings", {{"profile", "balanced"}}}}, t), 403,
                 "FORBIDDEN");
    EXPECT_EQ(s.call("GET", "/api/v1/companion/app-settings", nullptr, t).body["data"]["settings"]["profile"], "lively");
}
