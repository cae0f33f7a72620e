// Pairing, the calling device and the account it belongs to.
#include "attempts.hpp"
#include "routes.hpp"

namespace reveri {

using nlohmann::json;

namespace {

// Serves the device's own routes, which device_routes lists at the end. Pairing is the one route
// open without authentication, so it works from the body and the remote address and hands out the
// token. The other handlers take c.account and c.device as already set, and none of them reads an
// id from the request. Pairing depends on its order: the attempt is reserved, then the code is
// exchanged, and the reservation is released only on success.
void pairing_exchange(Ctx& c) {
    const json& b = object_body(c);
    // A missing or non-string code is not rejected here: it goes on as an empty string, so it is
    // counted like any other attempt.
    std::string code = b.contains("code") && b["code"].is_string() ? b["code"].get<std::string>() : "";
    DeviceInfo info;
    const json dev = b.contains("device") && b["device"].is_object() ? b["device"] : json::object();
    // Device details are optional: an absent or non-string member gives an empty string. Trimming
    // comes before cutting, so leading spaces do not use up the allowed length.
    auto field = [&](const char* k, std::size_t max) {
        return dev.contains(k) && dev[k].is_string() ? utf8_truncate(trim(dev[k].get<std::string>()), max) : std::string();
    };
    info.name = field("name", 100);
    if (info.name.empty()) info.name = "Appareil";
    info.platform = field("platform", 40);
    info.platform_version = field("platform_version", 80);
    info.architecture = field("architecture", 40);
    info.app_version = field("app_version", 40);
    // Counted per client address (the caller has no account yet), as a failure until it succeeds.
    FailedAttempts attempts(c.db());
    const ThrottleRule& rule = c.cfg().limits.pairing_per_address;
    // Reserved before the code is looked at, so the 401 below needs no write of its own for the
    // failure to count.
    refuse_if_throttled(c, attempts.reserve("pairing", c.req.remote_addr, rule, c.now));
    auto paired = c.store().exchange_pairing_code(code, info, c.now);
    if (!paired) {
        log_event("info", "pairing refused");
        fail(401, "INVALID_PAIRING_CODE", "Code d’appairage invalide ou expiré. Demandez un nouveau code.");
    }
    attempts.release("pairing", c.req.remote_addr, rule, c.now);
    // Only uuids go to the log; the token appears in the answer alone.
    log_event("info", "device paired", {{"device", paired->device.uuid}, {"account", paired->account.uuid}});
    send(c, 201,
         {{"token", paired->token},
          {"device", {{"uuid", paired->device.uuid}, {"name", paired->device.name}}},
          {"account", {{"name", paired->account.name}}},
          {"companion", {{"name", paired->account.companion_name}, {"appearance", paired->account.appearance}}}});
}

void delete_device(Ctx& c) {
    // The uuid comes from the authenticated context, so a device can remove only itself.
    c.store().revoke_device(c.device.uuid, c.now);
    log_event("info", "device removed", {{"device", c.device.uuid}});
    no_content(c);
}

void heartbeat(Ctx& c) {
    std::optional<std::string> app, platform;
    // The body is optional: without an object both values stay unset and the heartbeat still
    // counts.
    if (c.body.is_object()) {
        if (c.body.contains("app_version") && c.body["app_version"].is_string())
            app = utf8_truncate(c.body["app_version"].get<std::string>(), 40);
        if (c.body.contains("platform_version") && c.body["platform_version"].is_string())
            platform = utf8_truncate(c.body["platform_version"].get<std::string>(), 80);
    }
    // An unset value is bound as NULL and COALESCE keeps the stored column: a body with only
    // app_version leaves platform_version as it was.
    c.db()
        .prepare("UPDATE devices SET last_seen_at = ?, app_version = COALESCE(?, app_version), "
                 "platform_version = COALESCE(?, platform_version) WHERE id = ?")
        .bind(c.now, app, platform, c.device.id)
        .run();
    json data = {{"server_time", iso_utc(c.now)}};
    // The key is left out, not sent as null, when no minimum is configured.
    if (c.cfg().minimum_desktop_version) data["minimum_desktop_version"] = *c.cfg().minimum_desktop_version;
    send(c, 200, data);
}

void me(Ctx& c) {
    send(c, 200,
         {{"account", {{"uuid", c.account.uuid}, {"name", c.account.name}}},
          {"companion", {{"name", c.account.companion_name}, {"appearance", c.account.appearance}}},
          {"device", {{"uuid", c.device.uuid}, {"name", c.device.name}}}});
}

}  // namespace

void device_routes(Routes& r) {
    r.push_back({"POST", kV1 + "/pairing/exchange", false, pairing_exchange});
    r.push_back({"DELETE", kV1 + "/device", true, delete_device});
    r.push_back({"POST", kV1 + "/device/heartbeat", true, heartbeat});
    r.push_back({"GET", kV1 + "/me", true, me});
}

}  // namespace reveri
