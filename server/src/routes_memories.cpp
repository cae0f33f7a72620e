// What the companion remembers, and the facts it offers to remember.
#include "routes.hpp"

namespace reveri {

using nlohmann::json;

namespace {

// Stores memories and turns proposed facts into them. A column list shared by the queries fixes
// the positions memory_json reads, so the two must change together. memory_by_uuid has two uses:
// called before a change it answers 404 for a memory the account does not own, and called after
// one it builds the reply from the stored row. Candidates live in their own table and leave it
// when confirmed or refused; post_message fills it.
const char* kMemoryCols = "uuid, content, pinned, use_count, created_at, updated_at";

json memory_json(const Stmt& s) {
    return {{"uuid", s.text(0)},
            {"content", s.text(1)},
            {"pinned", s.i64(2) != 0},
            {"use_count", s.i64(3)},
            {"created_at", iso_utc(s.i64(4))},
            {"updated_at", iso_utc(s.i64(5))}};
}

// Filters on the account as well as the uuid, so another account's memory looks like one that does
// not exist.
json memory_by_uuid(Database& db, std::int64_t account, const std::string& uuid) {
    auto s = db.prepare(std::string("SELECT ") + kMemoryCols + " FROM memories WHERE uuid = ? AND account_id = ?");
    s.bind(uuid, account);
    if (!s.step()) not_found();
    return memory_json(s);
}

void list_memories(Ctx& c) {
    Paging p = parse_paging(c.query("page"), c.query("per_page"), 50, 100);
    // Pinned memories come first, then the most recently edited; the id settles edits made in the
    // same second and keeps pages stable. The limit is one above the page size: 51 for the default
    // of 50.
    auto s = c.db().prepare(std::string("SELECT ") + kMemoryCols +
                            " FROM memories WHERE account_id = ? ORDER BY pinned DESC, updated_at DESC, id DESC LIMIT ? OFFSET ?");
    s.bind(c.account.id, p.per_page + 1, p.offset());
    json items = json::array();
    while (s.step()) items.push_back(memory_json(s));
    send_rows(c, std::move(items), p);
}

void create_memory(Ctx& c) {
    std::string content = text_field(object_body(c), "content", 2000, "Le souvenir");
    std::string uuid = new_uuid();
    // pinned and use_count are not given, so they take the table's defaults.
    c.db()
        .prepare("INSERT INTO memories(uuid, account_id, content, created_at, updated_at) VALUES(?, ?, ?, ?, ?)")
        .bind(uuid, c.account.id, content, c.now, c.now)
        .run();
    send(c, 201, memory_by_uuid(c.db(), c.account.id, uuid));
}

void update_memory(Ctx& c) {
    // The result is dropped: the call is there for its 404, which comes before the content is
    // checked. Without it, an UPDATE that matches no row would pass silently.
    memory_by_uuid(c.db(), c.account.id, c.param(1));
    std::string content = text_field(object_body(c), "content", 2000, "Le souvenir");
    c.db()
        .prepare("UPDATE memories SET content = ?, updated_at = ? WHERE uuid = ? AND account_id = ?")
        .bind(content, c.now, c.param(1), c.account.id)
        .run();
    send(c, 200, memory_by_uuid(c.db(), c.account.id, c.param(1)));
}

void delete_memory(Ctx& c) {
    // Needed for the 404, since a DELETE that matches nothing is not an error in SQL.
    memory_by_uuid(c.db(), c.account.id, c.param(1));
    c.db().prepare("DELETE FROM memories WHERE uuid = ? AND account_id = ?").bind(c.param(1), c.account.id).run();
    no_content(c);
}

// Serves both POST and DELETE on the pin route; repeating either leaves the same state. updated_at
// is not changed, so a pin moves the memory between groups without making it look freshly edited.
void pin_memory(Ctx& c, bool pinned) {
    memory_by_uuid(c.db(), c.account.id, c.param(1));
    c.db()
        .prepare("UPDATE memories SET pinned = ? WHERE uuid = ? AND account_id = ?")
        .bind(pinned, c.param(1), c.account.id)
        .run();
    send(c, 200, memory_by_uuid(c.db(), c.account.id, c.param(1)));
}

void list_candidates(Ctx& c) {
    // Oldest first and capped at 100, without paging: later candidates come into view as earlier
    // ones are confirmed or deleted.
    auto s = c.db().prepare("SELECT uuid, content, created_at FROM memory_candidates WHERE account_id = ? ORDER BY id LIMIT 100");
    s.bind(c.account.id);
    json items = json::array();
    while (s.step()) items.push_back({{"uuid", s.text(0)}, {"content", s.text(1)}, {"created_at", iso_utc(s.i64(2))}});
    send_page(c, std::move(items), Paging{1, 100}, false);
}

void confirm_candidate(Ctx& c) {
    auto& db = c.db();
    std::string content;
    // Taken and turned into a memory in one step: confirming twice at once makes one memory.
    Transaction tx(db, c.account.id);
    {
        // RETURNING makes the removal and the read one statement: the request that deletes the row
        // gets its content, and a second one finds nothing and gets a 404. The candidate's uuid is
        // not reused for the memory.
        auto s = db.prepare("DELETE FROM memory_candidates WHERE uuid = ? AND account_id = ? RETURNING content");
        s.bind(c.param(1), c.account.id);
        if (!s.step()) not_found();
        content = s.text(0);
    }
    std::string uuid = new_uuid();
    db.prepare("INSERT INTO memories(uuid, account_id, content, created_at, updated_at) VALUES(?, ?, ?, ?, ?)")
        .bind(uuid, c.account.id, content, c.now, c.now)
        .run();
    // Until this commit the deletion is not final, so a failed insert does not lose the candidate.
    tx.commit();
    send(c, 201, memory_by_uuid(db, c.account.id, uuid));
}

void delete_candidate(Ctx& c) {
    c.db().prepare("DELETE FROM memory_candidates WHERE uuid = ? AND account_id = ?").bind(c.param(1), c.account.id).run();
    // changes() describes the last statement on this connection, so it must be read right after
    // the DELETE. This gives the 404 without a lookup beforehand.
    if (c.db().changes() == 0) not_found();
    no_content(c);
}

}  // namespace

void memory_routes(Routes& r) {
    r.push_back({"GET", kV1 + "/memories", true, list_memories});
    r.push_back({"POST", kV1 + "/memories", true, create_memory});
    r.push_back({"PATCH", kV1 + "/memories/" + kUuid, true, update_memory});
    r.push_back({"DELETE", kV1 + "/memories/" + kUuid, true, delete_memory});
    // Pinning and unpinning share one handler, so small lambdas supply the flag.
    r.push_back({"POST", kV1 + "/memories/" + kUuid + "/pin", true, [](Ctx& c) { pin_memory(c, true); }});
    r.push_back({"DELETE", kV1 + "/memories/" + kUuid + "/pin", true, [](Ctx& c) { pin_memory(c, false); }});
    r.push_back({"GET", kV1 + "/memory-candidates", true, list_candidates});
    r.push_back({"POST", kV1 + "/memory-candidates/" + kUuid + "/confirm", true, confirm_candidate});
    r.push_back({"DELETE", kV1 + "/memory-candidates/" + kUuid, true, delete_candidate});
}

}  // namespace reveri
