// Conversations and the folders that sort them.
#include "routes.hpp"

namespace reveri {

using nlohmann::json;

// Turns HTTP requests into SQL on conversations and folders and answers with rows read back from
// the database. Handlers for one row first resolve its uuid to a numeric id within the calling
// account, so the statements that follow can filter on that id alone; another account's uuid gives
// the same 404 as an unknown one. Create and update handlers write first, then rerun the shared
// SELECT, so their JSON has the shape of the lists. This lookup is also used by the message
// routes.
std::int64_t conversation_id(Database& db, std::int64_t account, const std::string& uuid) {
    auto s = db.prepare("SELECT id FROM conversations WHERE uuid = ? AND account_id = ?");
    s.bind(uuid, account);
    if (!s.step()) not_found();
    return s.i64(0);
}

namespace {

// conversation_json reads these nine columns by position, so both must change together. The LEFT
// JOIN keeps conversations without a folder, and the trailing space lets a WHERE clause be
// appended.
const char* kConversationSelect =
    "SELECT c.uuid, c.title, c.appearance, f.uuid, f.name, c.archived_at, c.created_at, c.last_message_at, "
    "(SELECT COUNT(*) FROM messages m WHERE m.conversation_id = c.id) "
    "FROM conversations c LEFT JOIN folders f ON f.id = c.folder_id ";

// Column 3 is the folder's uuid from the LEFT JOIN: when it is null the whole folder is null, and
// column 4 is not read.
json conversation_json(const Stmt& s) {
    json folder = s.null(3) ? json(nullptr) : json{{"uuid", s.text(3)}, {"name", s.text(4)}};
    return {{"uuid", s.text(0)},
            {"title", s.null(1) ? json(nullptr) : json(s.text(1))},
            {"appearance", s.null(2) ? json(nullptr) : json(s.text(2))},
            {"folder", folder},
            {"archived_at", opt_time(s, 5)},
            {"created_at", iso_utc(s.i64(6))},
            {"last_message_at", opt_time(s, 7)},
            {"message_count", s.i64(8)}};
}

// The row must exist, because the result of step() is not checked; callers pass a key they have
// just inserted or resolved. key is a template parameter, so a uuid text and a numeric id both
// work. where is pasted into the SQL and must stay a literal, with the value going through bind.
json conversation_where(Database& db, const std::string& where, auto key) {
    auto s = db.prepare(std::string(kConversationSelect) + where);
    s.bind(key);
    s.step();
    return conversation_json(s);
}

// Same contract as conversation_id, for folders: it keeps a conversation from being filed in
// another account's folder.
std::int64_t folder_id(Database& db, std::int64_t account, const std::string& uuid) {
    auto s = db.prepare("SELECT id FROM folders WHERE uuid = ? AND account_id = ?");
    s.bind(uuid, account);
    if (!s.step()) not_found();
    return s.i64(0);
}

void list_conversations(Ctx& c) {
    Paging p = parse_paging(c.query("page"), c.query("per_page"), 20, 100);
    // An unset optional is bound as NULL and switches its filter off; an empty query parameter
    // counts as absent.
    std::optional<std::string> folder, appearance;
    if (c.req.has_param("folder") && !c.query("folder").empty()) folder = c.query("folder");
    if (c.req.has_param("appearance") && !c.query("appearance").empty())
        appearance = canonical_appearance(c.query("appearance"));
    // The folder filter has three cases: NULL lets everything through, 'none' keeps conversations
    // without a folder, and other text must equal the folder's uuid, so an unknown uuid gives an
    // empty list and no 404. The archived test sorts false before true, which puts archived
    // conversations last; touched then orders by latest activity, with id settling ties.
    auto s = c.db().prepare(
        std::string(kConversationSelect) +
        // Typed where a filter may be absent: PostgreSQL cannot tell a bare NULL's type.
        "WHERE c.account_id = ?1 AND (CAST(?2 AS TEXT) IS NULL OR (?2 = 'none' AND c.folder_id IS NULL) OR f.uuid = ?2) "
        "AND (CAST(?3 AS TEXT) IS NULL OR c.appearance = ?3) "
        "ORDER BY (c.archived_at IS NOT NULL), c.touched DESC, c.id DESC "
        "LIMIT ?4 OFFSET ?5");
    // One row beyond the page is requested: with the default of 20 the limit is 21, so send_rows
    // may receive one item more than the page holds.
    s.bind(c.account.id, folder, appearance, p.per_page + 1, p.offset());
    json items = json::array();
    while (s.step()) items.push_back(conversation_json(s));
    send_rows(c, std::move(items), p);
}

void create_conversation(Ctx& c) {
    std::optional<std::string> title;
    // A title that is missing or not a string is stored as NULL here, whereas update_conversation
    // rejects a wrong type. post_message later fills a NULL title from the message text.
    if (c.body.is_object() && c.body.contains("title") && c.body["title"].is_string())
        title = conversation_title(c.body["title"].get<std::string>());
    auto appearance = appearance_field(c.body);
    std::string uuid = new_uuid();
    // touched is a counter, not a time: the new row gets the highest value in the table plus one,
    // so it sorts first even among rows created in the same second. With a highest value of 7 it
    // gets 8; in an empty table COALESCE gives 0 and the row gets 1.
    c.db()
        .prepare("INSERT INTO conversations(uuid, account_id, title, appearance, created_at, touched) "
                 "VALUES(?, ?, ?, ?, ?, (SELECT COALESCE(MAX(touched), 0) + 1 FROM conversations))")
        .bind(uuid, c.account.id, title, appearance, c.now)
        .run();
    send(c, 201, conversation_where(c.db(), "WHERE c.uuid = ?", uuid));
}

void update_conversation(Ctx& c) {
    auto& db = c.db();
    std::int64_t id = conversation_id(db, c.account.id, c.param(1));
    const json& b = object_body(c);
    // Presence is counted, not value: {"title": null} counts as one field and clears the title,
    // while title and folder together count two and are refused. The branches below rely on
    // exactly one being there.
    int fields = (b.contains("title") ? 1 : 0) + (b.contains("archived") ? 1 : 0) + (b.contains("folder") ? 1 : 0);
    if (fields != 1) invalid("Indiquez exactement un champ parmi title, archived et folder.");
    if (b.contains("title")) {
        std::optional<std::string> title;
        if (b["title"].is_string()) {
            title = conversation_title(b["title"].get<std::string>());
        } else if (!b["title"].is_null()) {
            invalid("Le titre doit être un texte ou null.");
        }
        db.prepare("UPDATE conversations SET title = ? WHERE id = ?").bind(title, id).run();
    } else if (b.contains("archived")) {
        if (!b["archived"].is_boolean()) invalid("archived doit être un booléen.");
        // COALESCE keeps the first archiving time, so archiving twice changes nothing. Unarchiving
        // clears it.
        if (b["archived"].get<bool>())
            db.prepare("UPDATE conversations SET archived_at = COALESCE(archived_at, ?) WHERE id = ?").bind(c.now, id).run();
        else
            db.prepare("UPDATE conversations SET archived_at = NULL WHERE id = ?").bind(id).run();
    } else {
        // Left unset for a JSON null, which takes the conversation out of its folder. A string
        // must name one of the account's own folders, or folder_id answers 404 before anything is
        // written.
        std::optional<std::int64_t> folder;
        if (b["folder"].is_string()) folder = folder_id(db, c.account.id, b["folder"].get<std::string>());
        else if (!b["folder"].is_null()) invalid("folder doit être un identifiant de dossier ou null.");
        db.prepare("UPDATE conversations SET folder_id = ? WHERE id = ?").bind(folder, id).run();
    }
    send(c, 200, conversation_where(db, "WHERE c.id = ?", id));
}

// The lookup gives the 404 and proves ownership; the DELETE itself does not check the account.
void delete_conversation(Ctx& c) {
    std::int64_t id = conversation_id(c.db(), c.account.id, c.param(1));
    c.db().prepare("DELETE FROM conversations WHERE id = ?").bind(id).run();
    no_content(c);
}

// ---- folders ----

const char* kFolderSelect =
    "SELECT f.uuid, f.name, (SELECT COUNT(*) FROM conversations c WHERE c.folder_id = f.id), f.created_at FROM folders f ";

json folder_json(const Stmt& s) {
    return {{"uuid", s.text(0)}, {"name", s.text(1)}, {"conversation_count", s.i64(2)}, {"created_at", iso_utc(s.i64(3))}};
}

// Folder counterpart of conversation_where, with the same precondition: the row must exist.
json folder_where(Database& db, const std::string& where, auto key) {
    auto s = db.prepare(std::string(kFolderSelect) + where);
    s.bind(key);
    s.step();
    return folder_json(s);
}

void list_folders(Ctx& c) {
    // lower() sorts names without regard to case, and the id keeps equal names in a stable order.
    auto s = c.db().prepare(std::string(kFolderSelect) + "WHERE f.account_id = ? ORDER BY lower(f.name), f.id");
    s.bind(c.account.id);
    json items = json::array();
    while (s.step()) items.push_back(folder_json(s));
    send_page(c, std::move(items), Paging{1, static_cast<int>(std::max<std::size_t>(items.size(), 1))}, false);
}

void create_folder(Ctx& c) {
    std::string name = text_field(object_body(c), "name", 80, "Le nom du dossier");
    std::string uuid = new_uuid();
    c.db().prepare("INSERT INTO folders(uuid, account_id, name, created_at) VALUES(?, ?, ?, ?)").bind(uuid, c.account.id, name, c.now).run();
    send(c, 201, folder_where(c.db(), "WHERE f.uuid = ?", uuid));
}

// The folder is resolved before the body is read, so an unknown uuid answers 404 even when the
// name is invalid too.
void update_folder(Ctx& c) {
    std::int64_t id = folder_id(c.db(), c.account.id, c.param(1));
    std::string name = text_field(object_body(c), "name", 80, "Le nom du dossier");
    c.db().prepare("UPDATE folders SET name = ? WHERE id = ?").bind(name, id).run();
    send(c, 200, folder_where(c.db(), "WHERE f.id = ?", id));
}

void delete_folder(Ctx& c) {
    std::int64_t id = folder_id(c.db(), c.account.id, c.param(1));
    // The conversations stay, without a folder.
    c.db().prepare("DELETE FROM folders WHERE id = ?").bind(id).run();
    no_content(c);
}

}  // namespace

// The uuid matched by kUuid reaches the handlers as c.param(1).
void conversation_routes(Routes& r) {
    r.push_back({"GET", kV1 + "/conversations", true, list_conversations});
    r.push_back({"POST", kV1 + "/conversations", true, create_conversation});
    r.push_back({"PATCH", kV1 + "/conversations/" + kUuid, true, update_conversation});
    r.push_back({"DELETE", kV1 + "/conversations/" + kUuid, true, delete_conversation});

    r.push_back({"GET", kV1 + "/folders", true, list_folders});
    r.push_back({"POST", kV1 + "/folders", true, create_folder});
    r.push_back({"PATCH", kV1 + "/folders/" + kUuid, true, update_folder});
    r.push_back({"DELETE", kV1 + "/folders/" + kUuid, true, delete_folder});
}

}  // namespace reveri
