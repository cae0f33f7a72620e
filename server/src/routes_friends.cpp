// Friends: codes to become friends, the list, removing and blocking, and companions' visits.
#include "attempts.hpp"
#include "routes.hpp"
#include "visit_allowance.hpp"

namespace reveri {

using nlohmann::json;

namespace {

json friend_json(Ctx& c, const std::string& link_uuid, std::int64_t other_id) {
    const LifeConfig& cfg = c.cfg().life;
    auto other = c.store().account_by_id(other_id);
    LifeState life = c.store().load_life(other_id, c.now, cfg);
    json p = progress_json(life, c.now, cfg);
    return {{"uuid", link_uuid},
            {"name", other ? other->name : ""},
            {"companion",
             {{"name", other ? other->companion_name : ""},
              {"appearance", other ? other->appearance : "didi"},
              {"level", p["level"]},
              {"streak", p["streak"]}}}};
}

bool blocked_between(Database& db, std::int64_t a, std::int64_t b) {
    auto s = db.prepare("SELECT 1 FROM blocks WHERE (blocker_id = ?1 AND blocked_id = ?2) OR (blocker_id = ?2 AND blocked_id = ?1)");
    s.bind(a, b);
    return s.step();
}

// The account behind one of the caller's friend links, or a 404.
std::int64_t friend_of(Ctx& c) {
    auto s = c.db().prepare("SELECT friend_id FROM friends WHERE uuid = ? AND owner_id = ?");
    s.bind(c.param(1), c.account.id);
    if (!s.step()) not_found();
    return s.i64(0);
}

void list_friends(Ctx& c) {
    auto s = c.db().prepare("SELECT uuid, friend_id FROM friends WHERE owner_id = ? ORDER BY id");
    s.bind(c.account.id);
    std::vector<std::pair<std::string, std::int64_t>> links;
    while (s.step()) links.emplace_back(s.text(0), s.i64(1));
    json list = json::array();
    for (const auto& [uuid, other] : links) list.push_back(friend_json(c, uuid, other));
    send(c, 200, {{"friends", list}});
}

void friend_code(Ctx& c) {
    auto& db = c.db();
    // One live code per account: a new code replaces the previous one.
    Transaction tx(db);
    db.prepare("DELETE FROM friend_codes WHERE account_id = ? OR expires_at < ?").bind(c.account.id, c.now).run();
    std::string code = new_friend_code();
    Seconds expires = c.now + 600;
    db.prepare("INSERT INTO friend_codes(code_hash, account_id, expires_at) VALUES(?, ?, ?)")
        .bind(sha256_hex(code), c.account.id, expires)
        .run();
    tx.commit();
    send(c, 201, {{"code", code}, {"expires_at", iso_utc(expires)}});
}

void add_friend(Ctx& c) {
    const json& b = object_body(c);
    auto code = b.contains("code") && b["code"].is_string() ? normalize_friend_code(b["code"].get<std::string>()) : std::nullopt;
    if (!code) invalid("Le code fait 6 caractères.");
    auto& db = c.db();
    // Wrong codes count against the device and against its whole account; counted
    // and checked in the account's transaction, so that tries at once stay within the limit.
    Transaction tx(db, c.account.id);
    FailedAttempts attempts(db);
    const std::string device = std::to_string(c.device.id), account = std::to_string(c.account.id);
    const AbuseLimits& limits = c.cfg().limits;
    refuse_if_throttled(c, attempts.throttled_until("friend_code_device", device, limits.friend_code_per_device, c.now));
    refuse_if_throttled(c, attempts.throttled_until("friend_code_account", account, limits.friend_code_per_account, c.now));
    std::int64_t other = 0;
    // Taken by one conditional update: of redemptions at once, one finds the code unused.
    {
        auto s = db.prepare("UPDATE friend_codes SET used_at = ? WHERE code_hash = ? AND used_at IS NULL AND expires_at > ? "
                            "RETURNING account_id");
        s.bind(c.now, sha256_hex(*code), c.now);
        if (s.step()) other = s.i64(0);
    }
    if (!other) {
        attempts.record("friend_code_device", device, limits.friend_code_per_device, c.now);
        attempts.record("friend_code_account", account, limits.friend_code_per_account, c.now);
        tx.commit();  // the failure counts although the request fails
        fail(404, "INVALID_FRIEND_CODE", "Ce code ami est inconnu ou a expiré : demande un nouveau code.");
    }
    // Refused below without a commit: the code stays usable.
    if (other == c.account.id) invalid("C’est ton propre code : fais-le taper à ton ami·e.");
    if (blocked_between(db, c.account.id, other)) fail(403, "BLOCKED", "Impossible d’ajouter ce compte.");
    for (auto [owner, target] : {std::pair{c.account.id, other}, std::pair{other, c.account.id}})
        db.prepare("INSERT INTO friends(uuid, owner_id, friend_id, created_at) VALUES(?, ?, ?, ?) ON CONFLICT DO NOTHING")
            .bind(new_uuid(), owner, target, c.now)
            .run();
    std::string link;
    {
        auto s = db.prepare("SELECT uuid FROM friends WHERE owner_id = ? AND friend_id = ?");
        s.bind(c.account.id, other);
        if (!s.step()) throw DbError("friendship not stored");
        link = s.text(0);
    }
    tx.commit();
    // The friend's companion may be read for the first time here, which stores its start.
    send(c, 201, {{"friend", friend_json(c, link, other)}});
}

void remove_friend(Ctx& c, bool block) {
    auto& db = c.db();
    std::int64_t other = friend_of(c);
    Transaction tx(db, c.account.id);
    db.prepare("DELETE FROM friends WHERE (owner_id = ?1 AND friend_id = ?2) OR (owner_id = ?2 AND friend_id = ?1)")
        .bind(c.account.id, other)
        .run();
    if (block)
        db.prepare("INSERT INTO blocks(blocker_id, blocked_id, created_at) VALUES(?, ?, ?) ON CONFLICT DO NOTHING")
            .bind(c.account.id, other, c.now)
            .run();
    // Visits already on their way, either way, are not delivered either.
    db.prepare("DELETE FROM visits WHERE (to_account = ?1 AND from_account = ?2) OR (to_account = ?2 AND from_account = ?1)")
        .bind(c.account.id, other)
        .run();
    tx.commit();
    no_content(c);
}

void visit_friend(Ctx& c) {
    auto& db = c.db();
    std::int64_t other = friend_of(c);
    // Counted and stored in the sender's transaction: visits sent at once stay within the limit.
    Transaction tx(db, c.account.id);
    if (blocked_between(db, c.account.id, other)) fail(403, "BLOCKED", "Cette visite n’est pas possible.");
    if (auto refusal = visit_refusal(db, c.account.id, other, c.cfg().limits.visits_per_friend_per_hour, c.now))
        fail(refusal->status, refusal->code, refusal->message);
    std::string appearance = appearance_field(c.body).value_or(c.account.appearance);
    std::string uuid = new_uuid();
    db.prepare("INSERT INTO visits(uuid, to_account, from_account, appearance, companion_name, from_name, created_at) "
               "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bind(uuid, other, c.account.id, appearance, c.account.companion_name, c.account.name, c.now)
        .run();
    tx.commit();
    send(c, 201, {{"visit", {{"uuid", uuid}, {"created_at", iso_utc(c.now)}}}});
}

void visits(Ctx& c) {
    auto& db = c.db();
    if (auto a = appearance_field(json{{"appearance", c.query("appearance")}}))
        db.prepare("UPDATE accounts SET appearance = ? WHERE id = ?").bind(*a, c.account.id).run();
    // Each device sees a visit once, also when it asks twice at once: found and marked
    // delivered in one transaction. Visits older than a day or than the device are dropped.
    Transaction tx(db, c.account.id);
    auto s = db.prepare(
        "SELECT v.id, v.uuid, v.appearance, v.companion_name, v.from_name, v.created_at FROM visits v "
        "WHERE v.to_account = ?1 AND v.created_at >= ?2 AND v.created_at >= ?3 "
        "AND NOT EXISTS (SELECT 1 FROM visit_deliveries d WHERE d.visit_id = v.id AND d.device_id = ?4) "
        "AND NOT EXISTS (SELECT 1 FROM blocks b WHERE b.blocker_id = ?1 AND b.blocked_id = v.from_account) "
        "ORDER BY v.id LIMIT 20");
    s.bind(c.account.id, c.device.created_at, c.now - 86400, c.device.id);
    json list = json::array();
    std::vector<std::int64_t> ids;
    while (s.step()) {
        ids.push_back(s.i64(0));
        list.push_back({{"uuid", s.text(1)},
                        {"companion", {{"name", s.text(3)}, {"appearance", s.text(2)}}},
                        {"from", {{"name", s.text(4)}}},
                        {"created_at", iso_utc(s.i64(5))}});
    }
    for (auto id : ids)
        db.prepare("INSERT INTO visit_deliveries(visit_id, device_id, delivered_at) VALUES(?, ?, ?) ON CONFLICT DO NOTHING")
            .bind(id, c.device.id, c.now)
            .run();
    tx.commit();
    send(c, 200, {{"visits", list}});
}

}  // namespace

void friend_routes(Routes& r) {
    r.push_back({"GET", kV1 + "/friends", true, list_friends});
    r.push_back({"POST", kV1 + "/friends", true, add_friend});
    r.push_back({"POST", kV1 + "/friends/code", true, friend_code});
    r.push_back({"GET", kV1 + "/friends/visits", true, visits});
    r.push_back({"DELETE", kV1 + "/friends/" + kUuid, true, [](Ctx& c) { remove_friend(c, false); }});
    r.push_back({"POST", kV1 + "/friends/" + kUuid + "/block", true, [](Ctx& c) { remove_friend(c, true); }});
    r.push_back({"POST", kV1 + "/friends/" + kUuid + "/visit", true, visit_friend});
}

}  // namespace reveri
