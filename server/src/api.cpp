#include "api.hpp"

#include "speech.hpp"
#include "transcript.hpp"

#include <chrono>
#include <iostream>
#include <regex>

namespace reveri {

using nlohmann::json;

// ---- logging ----------------------------------------------------------------

namespace {
std::mutex log_mutex;
}

void log_event(const std::string& level, const std::string& message, json fields) {
    fields["ts"] = iso_utc(SystemClock{}.now());
    fields["level"] = level;
    fields["msg"] = message;
    std::string line = fields.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard lock(log_mutex);
    std::cerr << line << '\n' << std::flush;
}

// ---- request plumbing ---------------------------------------------------------

struct Api::Ctx {
    const httplib::Request& req;
    httplib::Response& res;
    std::unique_lock<std::mutex>& lock;
    json body;
    Seconds now = 0;
    Account account;
    Device device;

    std::string param(std::size_t i) const { return req.matches[i]; }
    std::string query(const char* key) const { return req.has_param(key) ? req.get_param_value(key) : std::string(); }
};

namespace {

const std::string kUuid = "([0-9a-fA-F-]{36})";

[[noreturn]] void fail(int status, const std::string& code, const std::string& message) {
    throw HttpError{status, code, message};
}
[[noreturn]] void not_found() { fail(404, "NOT_FOUND", "Ressource introuvable."); }
[[noreturn]] void invalid(const std::string& message) { fail(422, "VALIDATION_ERROR", message); }

void send_error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", {{"code", code}, {"message", message}}}}.dump(), "application/json");
}

void send(Api::Ctx& c, int status, const json& data) {
    c.res.status = status;
    c.res.set_content(json{{"data", data}}.dump(), "application/json");
}

void send_page(Api::Ctx& c, json items, const Paging& p, bool has_more) {
    c.res.status = 200;
    c.res.set_content(
        json{{"data", std::move(items)}, {"meta", {{"page", p.page}, {"per_page", p.per_page}, {"has_more", has_more}}}}.dump(),
        "application/json");
}

void no_content(Api::Ctx& c) { c.res.status = 204; }

const json& object_body(Api::Ctx& c) {
    if (!c.body.is_object()) invalid("Le corps de la requête doit être un objet JSON.");
    return c.body;
}

// A required text member, trimmed, 1..max characters.
std::string text_field(const json& body, const char* key, std::size_t max, const std::string& what) {
    if (!body.contains(key) || !body[key].is_string()) invalid(what + " est requis.");
    std::string v = trim(body[key].get<std::string>());
    if (v.empty()) invalid(what + " ne peut pas être vide.");
    if (utf8_length(v) > max) invalid(what + " est trop long (" + std::to_string(max) + " caractères au plus).");
    return v;
}

bool valid_appearance(const std::string& a) {
    static const std::regex re("^[a-z0-9_-]{1,40}$");
    return std::regex_match(a, re);
}

// An appearance id from the body, or nothing when absent, null or malformed.
std::optional<std::string> appearance_field(const json& body, const char* key = "appearance") {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    std::string a = body[key].get<std::string>();
    if (!valid_appearance(a)) return std::nullopt;
    return canonical_appearance(a);
}

json opt_time(const Stmt& s, int col) { return s.null(col) ? json(nullptr) : json(iso_utc(s.i64(col))); }

const char* kMessageCols = "uuid, role, content, status, actions, created_at, client_uuid, id";

json message_json(const Stmt& s) {
    json actions = json::parse(s.opt_text(4).value_or("[]"), nullptr, false);
    if (!actions.is_array()) actions = json::array();
    json m = {{"uuid", s.text(0)},      {"role", s.text(1)},
              {"content", s.text(2)},   {"status", s.text(3)},
              {"actions", actions},     {"created_at", iso_utc(s.i64(5))}};
    if (!s.null(6)) m["client_uuid"] = s.text(6);
    return m;
}

json memory_json(const Stmt& s) {
    return {{"uuid", s.text(0)},
            {"content", s.text(1)},
            {"pinned", s.i64(2) != 0},
            {"use_count", s.i64(3)},
            {"created_at", iso_utc(s.i64(4))},
            {"updated_at", iso_utc(s.i64(5))}};
}
const char* kMemoryCols = "uuid, content, pinned, use_count, created_at, updated_at";

// Server-kept companion settings: key, default, allowed values (empty: boolean).
struct SettingDef {
    const char* key;
    json fallback;
    std::vector<std::string> choices;
};
const std::vector<SettingDef>& setting_defs() {
    static const std::vector<SettingDef> defs = {
        {"profile", "balanced", {"discreet", "balanced", "lively"}},
        {"proactivity", "balanced", {"off", "minimal", "balanced", "helpful"}},
        {"do_not_disturb", false, {}},
        {"auto_speak", false, {}},
        {"voice_replies", true, {}},
        {"push_to_talk", true, {}},
        {"presence_notifications", true, {}},
        {"floating_companion", true, {}},
        {"floating_size", "medium", {"small", "medium", "large"}},
    };
    return defs;
}

std::vector<std::string> editable_keys(const std::string& level) {
    if (level == "child") return {};
    if (level == "preteen") return {"do_not_disturb", "auto_speak"};
    std::vector<std::string> all;
    for (const auto& d : setting_defs()) all.push_back(d.key);
    return all;
}

}  // namespace

Api::Api(Config cfg, Store& store, const Clock& clock, OffsetClock* test_clock, std::string tmp_dir,
         std::unique_ptr<AssistantBackend> backend)
    : cfg_(std::move(cfg)), store_(store), clock_(clock), test_clock_(test_clock), tmp_dir_(std::move(tmp_dir)),
      backend_(std::move(backend)) {}

Api::~Api() { stop_workers(); }

void Api::route(httplib::Server& s, const std::string& method, const std::string& pattern, bool auth, Fn fn) {
    auto h = [this, auth, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
        handle(req, res, auth, fn);
    };
    if (method == "GET") s.Get(pattern, h);
    else if (method == "POST") s.Post(pattern, h);
    else if (method == "PATCH") s.Patch(pattern, h);
    else if (method == "DELETE") s.Delete(pattern, h);
}

void Api::handle(const httplib::Request& req, httplib::Response& res, bool auth, const Fn& fn) {
    std::unique_lock lock(store_.mutex());
    Ctx c{req, res, lock, nullptr, 0, {}, {}};
    try {
        c.now = clock_.now();
        if (!req.body.empty()) {
            c.body = json::parse(req.body, nullptr, false);
            if (c.body.is_discarded()) fail(400, "INVALID_JSON", "Le corps de la requête n’est pas du JSON valide.");
        }
        if (auth) {
            std::string header = req.get_header_value("Authorization");
            std::string token = header.rfind("Bearer ", 0) == 0 ? trim(header.substr(7)) : std::string();
            Auth a = store_.authenticate(token);
            if (a.result == Auth::Result::unknown) fail(401, "UNAUTHENTICATED", "Authentification requise.");
            if (a.result == Auth::Result::revoked) fail(401, "DEVICE_REVOKED", "Cet appareil a été retiré du compte.");
            c.account = a.account;
            c.device = a.device;
        }
        fn(c);
    } catch (const HttpError& e) {
        send_error(res, e.status, e.code, e.message);
    } catch (const std::exception& e) {
        log_event("error", "request failed", {{"path", req.path}, {"error", e.what()}});
        send_error(res, 500, "INTERNAL", "Erreur interne du serveur.");
    }
}

void Api::install(httplib::Server& s) {
    using namespace std::placeholders;
    auto bind = [this](void (Api::*m)(Ctx&)) { return [this, m](Ctx& c) { (this->*m)(c); }; };
    const std::string v1 = "/api/v1";

    route(s, "POST", v1 + "/pairing/exchange", false, bind(&Api::pairing_exchange));
    route(s, "DELETE", v1 + "/device", true, bind(&Api::delete_device));
    route(s, "POST", v1 + "/device/heartbeat", true, bind(&Api::heartbeat));
    route(s, "GET", v1 + "/me", true, bind(&Api::me));

    route(s, "GET", v1 + "/conversations", true, bind(&Api::list_conversations));
    route(s, "POST", v1 + "/conversations", true, bind(&Api::create_conversation));
    route(s, "PATCH", v1 + "/conversations/" + kUuid, true, bind(&Api::update_conversation));
    route(s, "DELETE", v1 + "/conversations/" + kUuid, true, bind(&Api::delete_conversation));
    route(s, "GET", v1 + "/conversations/" + kUuid + "/messages", true, bind(&Api::list_messages));
    route(s, "POST", v1 + "/conversations/" + kUuid + "/messages", true, bind(&Api::post_message));
    route(s, "GET", v1 + "/messages/" + kUuid, true, bind(&Api::get_message));
    route(s, "POST", v1 + "/messages/" + kUuid + "/retry", true, bind(&Api::retry_message));
    route(s, "POST", v1 + "/messages/" + kUuid + "/speech", true, bind(&Api::speech));

    route(s, "GET", v1 + "/folders", true, bind(&Api::list_folders));
    route(s, "POST", v1 + "/folders", true, bind(&Api::create_folder));
    route(s, "PATCH", v1 + "/folders/" + kUuid, true, bind(&Api::update_folder));
    route(s, "DELETE", v1 + "/folders/" + kUuid, true, bind(&Api::delete_folder));

    route(s, "GET", v1 + "/memories", true, bind(&Api::list_memories));
    route(s, "POST", v1 + "/memories", true, bind(&Api::create_memory));
    route(s, "PATCH", v1 + "/memories/" + kUuid, true, bind(&Api::update_memory));
    route(s, "DELETE", v1 + "/memories/" + kUuid, true, bind(&Api::delete_memory));
    route(s, "POST", v1 + "/memories/" + kUuid + "/pin", true, [this](Ctx& c) { pin_memory(c, true); });
    route(s, "DELETE", v1 + "/memories/" + kUuid + "/pin", true, [this](Ctx& c) { pin_memory(c, false); });
    route(s, "GET", v1 + "/memory-candidates", true, bind(&Api::list_candidates));
    route(s, "POST", v1 + "/memory-candidates/" + kUuid + "/confirm", true, bind(&Api::confirm_candidate));
    route(s, "DELETE", v1 + "/memory-candidates/" + kUuid, true, bind(&Api::delete_candidate));

    route(s, "POST", v1 + "/transcriptions", true, bind(&Api::transcription));

    route(s, "GET", v1 + "/companion/needs", true, bind(&Api::needs));
    route(s, "POST", v1 + "/companion/feed", true, bind(&Api::feed));
    route(s, "POST", v1 + "/companion/play", true, bind(&Api::play));
    route(s, "GET", v1 + "/companion/progress", true, bind(&Api::progress));
    route(s, "GET", v1 + "/companion/exclusive", true, bind(&Api::exclusive));
    route(s, "GET", v1 + "/companion/app-settings", true, bind(&Api::get_app_settings));
    route(s, "PATCH", v1 + "/companion/app-settings", true, bind(&Api::patch_app_settings));

    route(s, "GET", v1 + "/friends", true, bind(&Api::list_friends));
    route(s, "POST", v1 + "/friends", true, bind(&Api::add_friend));
    route(s, "POST", v1 + "/friends/code", true, bind(&Api::friend_code));
    route(s, "GET", v1 + "/friends/visits", true, bind(&Api::visits));
    route(s, "DELETE", v1 + "/friends/" + kUuid, true, [this](Ctx& c) { remove_friend(c, false); });
    route(s, "POST", v1 + "/friends/" + kUuid + "/block", true, [this](Ctx& c) { remove_friend(c, true); });
    route(s, "POST", v1 + "/friends/" + kUuid + "/visit", true, bind(&Api::visit_friend));

    if (test_clock_) route(s, "POST", "/test/clock", false, bind(&Api::test_clock));

    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 404) send_error(res, 404, "NOT_FOUND", "Ressource introuvable.");
        else if (res.status == 413) send_error(res, 413, "TOO_LARGE", "Requête trop volumineuse.");
        else send_error(res, res.status, "BAD_REQUEST", "Requête invalide.");
    });
    s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // The path only: queries and bodies may hold personal content; headers hold the token.
        log_event("info", "request", {{"method", req.method}, {"path", req.path}, {"status", res.status}});
    });
}

// ---- devices ----------------------------------------------------------------

void Api::pairing_exchange(Ctx& c) {
    const json& b = object_body(c);
    std::string code = b.contains("code") && b["code"].is_string() ? b["code"].get<std::string>() : "";
    DeviceInfo info;
    const json dev = b.contains("device") && b["device"].is_object() ? b["device"] : json::object();
    auto field = [&](const char* k, std::size_t max) {
        return dev.contains(k) && dev[k].is_string() ? utf8_truncate(trim(dev[k].get<std::string>()), max) : std::string();
    };
    info.name = field("name", 100);
    if (info.name.empty()) info.name = "Appareil";
    info.platform = field("platform", 40);
    info.platform_version = field("platform_version", 80);
    info.architecture = field("architecture", 40);
    info.app_version = field("app_version", 40);
    auto paired = store_.exchange_pairing_code(code, info, c.now);
    if (!paired) {
        log_event("info", "pairing refused");
        fail(401, "INVALID_PAIRING_CODE", "Code d’appairage invalide ou expiré. Demandez un nouveau code.");
    }
    log_event("info", "device paired", {{"device", paired->device.uuid}, {"account", paired->account.uuid}});
    send(c, 201,
         {{"token", paired->token},
          {"device", {{"uuid", paired->device.uuid}, {"name", paired->device.name}}},
          {"account", {{"name", paired->account.name}}},
          {"companion", {{"name", paired->account.companion_name}, {"appearance", paired->account.appearance}}}});
}

void Api::delete_device(Ctx& c) {
    store_.revoke_device(c.device.uuid, c.now);
    log_event("info", "device removed", {{"device", c.device.uuid}});
    no_content(c);
}

void Api::heartbeat(Ctx& c) {
    std::optional<std::string> app, platform;
    if (c.body.is_object()) {
        if (c.body.contains("app_version") && c.body["app_version"].is_string())
            app = utf8_truncate(c.body["app_version"].get<std::string>(), 40);
        if (c.body.contains("platform_version") && c.body["platform_version"].is_string())
            platform = utf8_truncate(c.body["platform_version"].get<std::string>(), 80);
    }
    store_.db()
        .prepare("UPDATE devices SET last_seen_at = ?, app_version = COALESCE(?, app_version), "
                 "platform_version = COALESCE(?, platform_version) WHERE id = ?")
        .bind(c.now, app, platform, c.device.id)
        .run();
    json data = {{"server_time", iso_utc(c.now)}};
    if (cfg_.minimum_desktop_version) data["minimum_desktop_version"] = *cfg_.minimum_desktop_version;
    send(c, 200, data);
}

void Api::me(Ctx& c) {
    send(c, 200,
         {{"account", {{"uuid", c.account.uuid}, {"name", c.account.name}}},
          {"companion", {{"name", c.account.companion_name}, {"appearance", c.account.appearance}}},
          {"device", {{"uuid", c.device.uuid}, {"name", c.device.name}}}});
}

// ---- conversations ----------------------------------------------------------

namespace {

const char* kConversationSelect =
    "SELECT c.uuid, c.title, c.appearance, f.uuid, f.name, c.archived_at, c.created_at, c.last_message_at, "
    "(SELECT COUNT(*) FROM messages m WHERE m.conversation_id = c.id) "
    "FROM conversations c LEFT JOIN folders f ON f.id = c.folder_id ";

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

std::int64_t conversation_id(Database& db, std::int64_t account, const std::string& uuid) {
    auto s = db.prepare("SELECT id FROM conversations WHERE uuid = ? AND account_id = ?");
    s.bind(uuid, account);
    if (!s.step()) not_found();
    return s.i64(0);
}

std::int64_t folder_id(Database& db, std::int64_t account, const std::string& uuid) {
    auto s = db.prepare("SELECT id FROM folders WHERE uuid = ? AND account_id = ?");
    s.bind(uuid, account);
    if (!s.step()) not_found();
    return s.i64(0);
}

}  // namespace

void Api::list_conversations(Ctx& c) {
    Paging p = parse_paging(c.query("page"), c.query("per_page"), 20, 100);
    std::optional<std::string> folder, appearance;
    if (c.req.has_param("folder") && !c.query("folder").empty()) folder = c.query("folder");
    if (c.req.has_param("appearance") && !c.query("appearance").empty())
        appearance = canonical_appearance(c.query("appearance"));
    auto s = store_.db().prepare(
        std::string(kConversationSelect) +
        "WHERE c.account_id = ?1 AND (?2 IS NULL OR (?2 = 'none' AND c.folder_id IS NULL) OR f.uuid = ?2) "
        "AND (?3 IS NULL OR c.appearance = ?3) "
        "ORDER BY (c.archived_at IS NOT NULL), c.touched DESC, c.id DESC "
        "LIMIT ?4 OFFSET ?5");
    s.bind(c.account.id, folder, appearance, p.per_page + 1, p.offset());
    json items = json::array();
    while (s.step()) items.push_back(conversation_json(s));
    bool more = items.size() > static_cast<std::size_t>(p.per_page);
    if (more) items.erase(items.end() - 1);
    send_page(c, std::move(items), p, more);
}

void Api::create_conversation(Ctx& c) {
    std::optional<std::string> title;
    if (c.body.is_object() && c.body.contains("title") && c.body["title"].is_string())
        title = conversation_title(c.body["title"].get<std::string>());
    auto appearance = appearance_field(c.body);
    std::string uuid = new_uuid();
    store_.db()
        .prepare("INSERT INTO conversations(uuid, account_id, title, appearance, created_at, touched) "
                 "VALUES(?, ?, ?, ?, ?, (SELECT COALESCE(MAX(touched), 0) + 1 FROM conversations))")
        .bind(uuid, c.account.id, title, appearance, c.now)
        .run();
    auto s = store_.db().prepare(std::string(kConversationSelect) + "WHERE c.uuid = ?");
    s.bind(uuid);
    s.step();
    send(c, 201, conversation_json(s));
}

void Api::update_conversation(Ctx& c) {
    std::int64_t id = conversation_id(store_.db(), c.account.id, c.param(1));
    const json& b = object_body(c);
    int fields = (b.contains("title") ? 1 : 0) + (b.contains("archived") ? 1 : 0) + (b.contains("folder") ? 1 : 0);
    if (fields != 1) invalid("Indiquez exactement un champ parmi title, archived et folder.");
    auto& db = store_.db();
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
        if (b["archived"].get<bool>())
            db.prepare("UPDATE conversations SET archived_at = COALESCE(archived_at, ?) WHERE id = ?").bind(c.now, id).run();
        else
            db.prepare("UPDATE conversations SET archived_at = NULL WHERE id = ?").bind(id).run();
    } else {
        std::optional<std::int64_t> folder;
        if (b["folder"].is_string()) folder = folder_id(db, c.account.id, b["folder"].get<std::string>());
        else if (!b["folder"].is_null()) invalid("folder doit être un identifiant de dossier ou null.");
        db.prepare("UPDATE conversations SET folder_id = ? WHERE id = ?").bind(folder, id).run();
    }
    auto s = db.prepare(std::string(kConversationSelect) + "WHERE c.id = ?");
    s.bind(id);
    s.step();
    send(c, 200, conversation_json(s));
}

void Api::delete_conversation(Ctx& c) {
    std::int64_t id = conversation_id(store_.db(), c.account.id, c.param(1));
    store_.db().prepare("DELETE FROM conversations WHERE id = ?").bind(id).run();
    no_content(c);
}

// ---- messages ---------------------------------------------------------------

json Api::message_by_id(std::int64_t id) {
    auto s = store_.db().prepare(std::string("SELECT ") + kMessageCols + " FROM messages WHERE id = ?");
    s.bind(id);
    if (!s.step()) not_found();
    return message_json(s);
}

void Api::list_messages(Ctx& c) {
    std::int64_t id = conversation_id(store_.db(), c.account.id, c.param(1));
    Paging p = parse_paging(c.query("page"), c.query("per_page"), 50, 100);
    auto s = store_.db().prepare(std::string("SELECT ") + kMessageCols +
                                 " FROM messages WHERE conversation_id = ? ORDER BY id LIMIT ? OFFSET ?");
    s.bind(id, p.per_page + 1, p.offset());
    json items = json::array();
    while (s.step()) items.push_back(message_json(s));
    bool more = items.size() > static_cast<std::size_t>(p.per_page);
    if (more) items.erase(items.end() - 1);
    send_page(c, std::move(items), p, more);
}

void Api::post_message(Ctx& c) {
    auto& db = store_.db();
    std::int64_t conv = conversation_id(db, c.account.id, c.param(1));
    const json& b = object_body(c);
    std::string content = text_field(b, "content", 4000, "Le message");
    if (!b.contains("client_uuid") || !b["client_uuid"].is_string() || !is_uuid(b["client_uuid"].get<std::string>()))
        invalid("client_uuid doit être un UUID.");
    std::string client_uuid = b["client_uuid"].get<std::string>();
    for (char& ch : client_uuid) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Emotion emotion = parse_emotion(b.contains("emotion") ? b["emotion"] : json(nullptr));
    auto appearance = appearance_field(b);

    std::int64_t assistant_id = 0;
    bool created = false;
    bool safety = false;
    json user_message, candidate = nullptr;
    {
        auto s = db.prepare("SELECT id, conversation_id, reply_id, safety_notice FROM messages WHERE account_id = ? AND client_uuid = ?");
        s.bind(c.account.id, client_uuid);
        if (s.step()) {
            if (s.i64(1) != conv) fail(409, "CONFLICT", "Ce client_uuid a déjà servi pour un autre message.");
            assistant_id = s.i64(2);
            safety = s.i64(3) != 0;
            user_message = message_by_id(s.i64(0));
        }
    }
    if (!assistant_id) {
        created = true;
        safety = mentions_crisis(content) || emotion.support_level == "danger" || emotion.emotion == "crisis";
        Transaction tx(db);
        std::string user_uuid = new_uuid();
        db.prepare("INSERT INTO messages(uuid, conversation_id, account_id, role, content, status, emotion, appearance, "
                   "client_uuid, safety_notice, created_at, updated_at) VALUES(?, ?, ?, 'user', ?, 'completed', ?, ?, ?, ?, ?, ?)")
            .bind(user_uuid, conv, c.account.id, content, emotion_json(emotion).dump(), appearance, client_uuid, safety,
                  c.now, c.now)
            .run();
        std::int64_t user_id = db.last_id();
        db.prepare("INSERT INTO messages(uuid, conversation_id, account_id, role, content, status, appearance, created_at, "
                   "updated_at) VALUES(?, ?, ?, 'assistant', '', 'processing', ?, ?, ?)")
            .bind(new_uuid(), conv, c.account.id, appearance, c.now, c.now)
            .run();
        assistant_id = db.last_id();
        db.prepare("UPDATE messages SET reply_id = ? WHERE id = ?").bind(assistant_id, user_id).run();
        db.prepare("UPDATE conversations SET last_message_at = ?, title = COALESCE(title, ?), "
                   "touched = (SELECT MAX(touched) + 1 FROM conversations) WHERE id = ?")
            .bind(c.now, utf8_length(content) > 60 ? utf8_truncate(content, 59) + "…" : content, conv)
            .run();
        if (appearance)
            db.prepare("UPDATE accounts SET appearance = ? WHERE id = ?").bind(*appearance, c.account.id).run();

        if (auto fact = understand(content).memory_candidate) {
            auto dup = db.prepare("SELECT 1 FROM memory_candidates WHERE account_id = ?1 AND content = ?2 "
                                  "UNION SELECT 1 FROM memories WHERE account_id = ?1 AND content = ?2");
            dup.bind(c.account.id, *fact);
            if (!dup.step()) {
                std::string cu = new_uuid();
                db.prepare("INSERT INTO memory_candidates(uuid, account_id, content, created_at) VALUES(?, ?, ?, ?)")
                    .bind(cu, c.account.id, *fact, c.now)
                    .run();
                candidate = {{"uuid", cu}, {"content", *fact}};
            }
        }
        LifeState life = store_.load_life(c.account.id, c.now, cfg_.life);
        record_talk(life, c.now, cfg_.life);
        store_.save_life(c.account.id, life);
        tx.commit();
        user_message = message_by_id(user_id);
        enqueue_reply(assistant_id, true);
        wait_reply(assistant_id, c.lock);
    }
    json data = {{"user_message", user_message},
                 {"assistant_message", message_by_id(assistant_id)},
                 {"safety_notice", safety}};
    if (!candidate.is_null()) data["memory_candidate"] = candidate;
    send(c, created ? 201 : 200, data);
}

void Api::get_message(Ctx& c) {
    auto s = store_.db().prepare(std::string("SELECT ") + kMessageCols + " FROM messages WHERE uuid = ? AND account_id = ?");
    s.bind(c.param(1), c.account.id);
    if (!s.step()) not_found();
    send(c, 200, message_json(s));
}

void Api::retry_message(Ctx& c) {
    auto& db = store_.db();
    std::int64_t id = 0;
    std::string status;
    {
        auto s = db.prepare("SELECT id, role, status FROM messages WHERE uuid = ? AND account_id = ?");
        s.bind(c.param(1), c.account.id);
        if (!s.step() || s.text(1) != "assistant") not_found();
        id = s.i64(0);
        status = s.text(2);
    }
    // A completed reply is answered as it is: the page's retry ends with the message it waited for.
    if (status == "failed") {
        db.prepare("UPDATE messages SET status = 'processing', content = '', actions = NULL, updated_at = ? WHERE id = ?")
            .bind(c.now, id)
            .run();
        enqueue_reply(id, true);
        wait_reply(id, c.lock);
    }
    send(c, 200, {{"assistant_message", message_by_id(id)}});
}

void Api::enqueue_reply(std::int64_t id, bool wait) {
    if (wait && cfg_.reply_wait_ms > 0) {
        std::lock_guard lock(done_mutex_);
        waiting_.insert(id);
    }
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(id);
    }
    queue_cv_.notify_one();
}

void Api::wait_reply(std::int64_t id, std::unique_lock<std::mutex>& db_lock) {
    if (cfg_.reply_wait_ms <= 0) return;
    db_lock.unlock();
    {
        std::unique_lock lock(done_mutex_);
        done_cv_.wait_for(lock, std::chrono::milliseconds(cfg_.reply_wait_ms), [&] { return done_.count(id) > 0; });
        waiting_.erase(waiting_.find(id));
        if (!waiting_.count(id)) done_.erase(id);
    }
    db_lock.lock();
}

void Api::start_workers() {
    {
        std::lock_guard lock(store_.mutex());
        // Replies interrupted by a stop are produced again.
        auto s = store_.db().prepare("SELECT id FROM messages WHERE status = 'processing' AND role = 'assistant' ORDER BY id");
        std::lock_guard q(queue_mutex_);
        while (s.step()) queue_.push_back(s.i64(0));
    }
    for (int i = 0; i < cfg_.reply_workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

void Api::stop_workers() {
    {
        std::lock_guard lock(queue_mutex_);
        stopping_ = true;
    }
    queue_cv_.notify_all();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
}

void Api::worker_loop() {
    for (;;) {
        std::int64_t id = 0;
        {
            std::unique_lock lock(queue_mutex_);
            queue_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            id = queue_.front();
            queue_.pop_front();
        }
        try {
            process_reply(id);
        } catch (const std::exception& e) {
            log_event("error", "reply failed", {{"message_id", id}, {"error", e.what()}});
            std::lock_guard lock(store_.mutex());
            store_.db()
                .prepare("UPDATE messages SET status = 'failed', updated_at = ? WHERE id = ? AND status = 'processing'")
                .bind(clock_.now(), id)
                .run();
        }
        {
            std::lock_guard lock(done_mutex_);
            if (waiting_.count(id)) done_.insert(id);
        }
        done_cv_.notify_all();
    }
}

void Api::process_reply(std::int64_t id) {
    ReplyRequest rq;
    std::vector<std::string> memory_uuids;
    {
        std::lock_guard lock(store_.mutex());
        auto& db = store_.db();
        std::int64_t conv = 0, account = 0;
        {
            auto s = db.prepare("SELECT status, conversation_id, account_id FROM messages WHERE id = ?");
            s.bind(id);
            if (!s.step() || s.text(0) != "processing") return;
            conv = s.i64(1);
            account = s.i64(2);
        }
        std::int64_t user_id = 0;
        {
            auto s = db.prepare("SELECT id, content, emotion, safety_notice FROM messages WHERE reply_id = ?");
            s.bind(id);
            if (!s.step()) throw std::runtime_error("reply without question");
            user_id = s.i64(0);
            rq.text = s.text(1);
            rq.emotion = parse_emotion(json::parse(s.opt_text(2).value_or("null"), nullptr, false));
            rq.safety_notice = s.i64(3) != 0;
        }
        auto acc = store_.account_by_id(account);
        rq.companion_name = acc ? acc->companion_name : cfg_.companion_name;
        {
            auto s = db.prepare("SELECT uuid, content FROM memories WHERE account_id = ? "
                                "ORDER BY pinned DESC, use_count DESC, updated_at DESC LIMIT 20");
            s.bind(account);
            while (s.step()) {
                memory_uuids.push_back(s.text(0));
                rq.memories.push_back(s.text(1));
            }
        }
        {
            auto s = db.prepare("SELECT role, content FROM messages WHERE conversation_id = ? AND id < ? AND "
                                "status = 'completed' AND role IN ('user', 'assistant') ORDER BY id DESC LIMIT 20");
            s.bind(conv, user_id);
            while (s.step()) rq.history.emplace_back(s.text(0), s.text(1));
            std::reverse(rq.history.begin(), rq.history.end());
        }
        rq.local_hour = local_hour(clock_.now());
    }
    Understanding u = understand(rq.text);
    ReplyOutcome out = backend_->reply(rq, u);

    std::lock_guard lock(store_.mutex());
    auto& db = store_.db();
    Seconds now = clock_.now();
    if (!out.ok) {
        log_event("warning", "assistant reply failed", {{"message_id", id}, {"error", out.error}});
        db.prepare("UPDATE messages SET status = 'failed', updated_at = ? WHERE id = ? AND status = 'processing'")
            .bind(now, id)
            .run();
        return;
    }
    json actions = json::array();
    for (const auto& a : u.actions) actions.push_back(a);
    db.prepare("UPDATE messages SET status = 'completed', content = ?, actions = ?, updated_at = ? "
               "WHERE id = ? AND status = 'processing'")
        .bind(out.reply.content, actions.dump(), now, id)
        .run();
    for (std::size_t i : out.reply.used_memories)
        if (i < memory_uuids.size())
            db.prepare("UPDATE memories SET use_count = use_count + 1 WHERE uuid = ?").bind(memory_uuids[i]).run();
}

void Api::speech(Ctx& c) {
    auto& db = store_.db();
    std::int64_t id = 0;
    std::string content, status, role;
    std::optional<std::string> conv_appearance;
    {
        auto s = db.prepare("SELECT m.id, m.content, m.status, m.role, c.appearance FROM messages m "
                            "JOIN conversations c ON c.id = m.conversation_id WHERE m.uuid = ? AND m.account_id = ?");
        s.bind(c.param(1), c.account.id);
        if (!s.step()) not_found();
        id = s.i64(0);
        content = s.text(1);
        status = s.text(2);
        role = s.text(3);
        conv_appearance = s.opt_text(4);
    }
    if (role != "assistant") invalid("Seules les réponses du compagnon peuvent être lues.");
    if (status != "completed" || speakable_text(content).empty())
        fail(409, "NOT_READY", "Cette réponse n’a rien à lire pour le moment.");
    std::string appearance = appearance_field(c.body).value_or(conv_appearance.value_or("didi"));
    std::string voice = voice_for(cfg_, appearance);
    {
        auto s = db.prepare("SELECT audio FROM speech_cache WHERE message_id = ? AND voice = ?");
        s.bind(id, voice);
        if (s.step()) {
            c.res.status = 200;
            c.res.set_content(s.blob(0), "audio/mpeg");
            return;
        }
    }
    c.lock.unlock();
    SpeechResult r = synthesize_speech(cfg_.espeak, cfg_.lame, voice, utf8_truncate(speakable_text(content), 2000), tmp_dir_);
    c.lock.lock();
    if (!r.ok) {
        log_event("warning", "speech synthesis failed", {{"voice", voice}});
        fail(503, "SPEECH_UNAVAILABLE", "La synthèse vocale est indisponible pour le moment.");
    }
    db.prepare("INSERT OR REPLACE INTO speech_cache(message_id, voice, audio) VALUES(?, ?, ?)").bind(id, voice, Blob{r.mp3}).run();
    c.res.status = 200;
    c.res.set_content(r.mp3, "audio/mpeg");
}

void Api::transcription(Ctx& c) {
    const json& b = object_body(c);
    if (cfg_.transcription_command.empty())
        fail(501, "TRANSCRIPTION_UNAVAILABLE",
             "La transcription vocale n’est pas disponible sur ce serveur : écris ton message à la place.");
    if (!b.contains("audio") || !b["audio"].is_string()) invalid("L’enregistrement est requis.");
    auto audio = base64_decode(b["audio"].get<std::string>());
    if (!audio || audio->empty()) invalid("L’enregistrement n’est pas un Base64 valide.");
    std::string mime = b.contains("mime") && b["mime"].is_string() ? b["mime"].get<std::string>() : "";
    mime = mime.substr(0, mime.find(';'));
    static const std::regex mime_re("^[a-z]+/[a-z0-9.+-]{1,60}$");
    if (!std::regex_match(mime, mime_re)) mime = "application/octet-stream";
    std::string suffix = mime.find("webm") != std::string::npos  ? ".webm"
                         : mime.find("ogg") != std::string::npos ? ".ogg"
                         : mime.find("wav") != std::string::npos ? ".wav"
                         : mime.find("mp4") != std::string::npos ? ".mp4"
                                                                 : ".bin";
    c.lock.unlock();
    TempFile file(tmp_dir_, suffix);
    ProcessResult r;
    if (file.ok() && file.write(*audio)) {
        std::vector<std::string> argv;
        for (std::string a : cfg_.transcription_command) {
            for (auto [from, to] : {std::pair<std::string, std::string>{"{file}", file.path()}, {"{mime}", mime}}) {
                for (auto pos = a.find(from); pos != std::string::npos; pos = a.find(from, pos + to.size()))
                    a.replace(pos, from.size(), to);
            }
            argv.push_back(a);
        }
        r = run_process(argv, "", cfg_.transcription_timeout_seconds);
    }
    c.lock.lock();
    if (!r.started || r.exit_code != 0 || !is_valid_utf8(r.out)) {
        log_event("warning", "transcription failed", {{"exit_code", r.exit_code}, {"timed_out", r.timed_out}});
        fail(502, "TRANSCRIPTION_FAILED", "Je n’ai pas réussi à comprendre l’enregistrement. Réessaie ou écris ton message.");
    }
    // Silence is answered as an empty text: the companion then says it heard nothing.
    send(c, 200, {{"text", utf8_truncate(spoken_text(r.out), 4000)}});
}

// ---- folders ----------------------------------------------------------------

namespace {
const char* kFolderSelect =
    "SELECT f.uuid, f.name, (SELECT COUNT(*) FROM conversations c WHERE c.folder_id = f.id), f.created_at FROM folders f ";
json folder_json(const Stmt& s) {
    return {{"uuid", s.text(0)}, {"name", s.text(1)}, {"conversation_count", s.i64(2)}, {"created_at", iso_utc(s.i64(3))}};
}
}  // namespace

void Api::list_folders(Ctx& c) {
    auto s = store_.db().prepare(std::string(kFolderSelect) + "WHERE f.account_id = ? ORDER BY f.name COLLATE NOCASE, f.id");
    s.bind(c.account.id);
    json items = json::array();
    while (s.step()) items.push_back(folder_json(s));
    send_page(c, std::move(items), Paging{1, static_cast<int>(std::max<std::size_t>(items.size(), 1))}, false);
}

void Api::create_folder(Ctx& c) {
    std::string name = text_field(object_body(c), "name", 80, "Le nom du dossier");
    std::string uuid = new_uuid();
    store_.db().prepare("INSERT INTO folders(uuid, account_id, name, created_at) VALUES(?, ?, ?, ?)").bind(uuid, c.account.id, name, c.now).run();
    auto s = store_.db().prepare(std::string(kFolderSelect) + "WHERE f.uuid = ?");
    s.bind(uuid);
    s.step();
    send(c, 201, folder_json(s));
}

void Api::update_folder(Ctx& c) {
    std::int64_t id = folder_id(store_.db(), c.account.id, c.param(1));
    std::string name = text_field(object_body(c), "name", 80, "Le nom du dossier");
    store_.db().prepare("UPDATE folders SET name = ? WHERE id = ?").bind(name, id).run();
    auto s = store_.db().prepare(std::string(kFolderSelect) + "WHERE f.id = ?");
    s.bind(id);
    s.step();
    send(c, 200, folder_json(s));
}

void Api::delete_folder(Ctx& c) {
    std::int64_t id = folder_id(store_.db(), c.account.id, c.param(1));
    // The conversations stay, without a folder.
    store_.db().prepare("DELETE FROM folders WHERE id = ?").bind(id).run();
    no_content(c);
}

// ---- memories ---------------------------------------------------------------

void Api::list_memories(Ctx& c) {
    Paging p = parse_paging(c.query("page"), c.query("per_page"), 50, 100);
    auto s = store_.db().prepare(std::string("SELECT ") + kMemoryCols +
                                 " FROM memories WHERE account_id = ? ORDER BY pinned DESC, updated_at DESC, id DESC LIMIT ? OFFSET ?");
    s.bind(c.account.id, p.per_page + 1, p.offset());
    json items = json::array();
    while (s.step()) items.push_back(memory_json(s));
    bool more = items.size() > static_cast<std::size_t>(p.per_page);
    if (more) items.erase(items.end() - 1);
    send_page(c, std::move(items), p, more);
}

namespace {
json memory_by_uuid(Database& db, std::int64_t account, const std::string& uuid) {
    auto s = db.prepare(std::string("SELECT ") + kMemoryCols + " FROM memories WHERE uuid = ? AND account_id = ?");
    s.bind(uuid, account);
    if (!s.step()) not_found();
    return memory_json(s);
}
}  // namespace

void Api::create_memory(Ctx& c) {
    std::string content = text_field(object_body(c), "content", 2000, "Le souvenir");
    std::string uuid = new_uuid();
    store_.db()
        .prepare("INSERT INTO memories(uuid, account_id, content, created_at, updated_at) VALUES(?, ?, ?, ?, ?)")
        .bind(uuid, c.account.id, content, c.now, c.now)
        .run();
    send(c, 201, memory_by_uuid(store_.db(), c.account.id, uuid));
}

void Api::update_memory(Ctx& c) {
    memory_by_uuid(store_.db(), c.account.id, c.param(1));
    std::string content = text_field(object_body(c), "content", 2000, "Le souvenir");
    store_.db()
        .prepare("UPDATE memories SET content = ?, updated_at = ? WHERE uuid = ? AND account_id = ?")
        .bind(content, c.now, c.param(1), c.account.id)
        .run();
    send(c, 200, memory_by_uuid(store_.db(), c.account.id, c.param(1)));
}

void Api::delete_memory(Ctx& c) {
    memory_by_uuid(store_.db(), c.account.id, c.param(1));
    store_.db().prepare("DELETE FROM memories WHERE uuid = ? AND account_id = ?").bind(c.param(1), c.account.id).run();
    no_content(c);
}

void Api::pin_memory(Ctx& c, bool pinned) {
    memory_by_uuid(store_.db(), c.account.id, c.param(1));
    store_.db()
        .prepare("UPDATE memories SET pinned = ? WHERE uuid = ? AND account_id = ?")
        .bind(pinned, c.param(1), c.account.id)
        .run();
    send(c, 200, memory_by_uuid(store_.db(), c.account.id, c.param(1)));
}

void Api::list_candidates(Ctx& c) {
    auto s = store_.db().prepare("SELECT uuid, content, created_at FROM memory_candidates WHERE account_id = ? ORDER BY id LIMIT 100");
    s.bind(c.account.id);
    json items = json::array();
    while (s.step()) items.push_back({{"uuid", s.text(0)}, {"content", s.text(1)}, {"created_at", iso_utc(s.i64(2))}});
    send_page(c, std::move(items), Paging{1, 100}, false);
}

void Api::confirm_candidate(Ctx& c) {
    auto& db = store_.db();
    std::string content;
    {
        auto s = db.prepare("SELECT content FROM memory_candidates WHERE uuid = ? AND account_id = ?");
        s.bind(c.param(1), c.account.id);
        if (!s.step()) not_found();
        content = s.text(0);
    }
    Transaction tx(db);
    std::string uuid = new_uuid();
    db.prepare("INSERT INTO memories(uuid, account_id, content, created_at, updated_at) VALUES(?, ?, ?, ?, ?)")
        .bind(uuid, c.account.id, content, c.now, c.now)
        .run();
    db.prepare("DELETE FROM memory_candidates WHERE uuid = ?").bind(c.param(1)).run();
    tx.commit();
    send(c, 201, memory_by_uuid(db, c.account.id, uuid));
}

void Api::delete_candidate(Ctx& c) {
    store_.db().prepare("DELETE FROM memory_candidates WHERE uuid = ? AND account_id = ?").bind(c.param(1), c.account.id).run();
    if (store_.db().changes() == 0) not_found();
    no_content(c);
}

// ---- companion life -----------------------------------------------------------

void Api::needs(Ctx& c) {
    // Reading brings the state to now without storing it: the stored state gives the same answer.
    LifeState s = store_.load_life(c.account.id, c.now, cfg_.life);
    send(c, 200, needs_json(s, c.now, cfg_.life));
}

void Api::feed(Ctx& c) {
    const json& b = object_body(c);
    const Food* food = b.contains("food") && b["food"].is_string() ? find_food(b["food"].get<std::string>()) : nullptr;
    if (!food) invalid("Aliment inconnu.");
    std::string appearance = appearance_field(b).value_or(c.account.appearance);
    LifeState s = store_.load_life(c.account.id, c.now, cfg_.life);
    FeedResult r = reveri::feed(s, *food, appearance, c.now, cfg_.life);
    store_.save_life(c.account.id, s);
    send(c, 200,
         {{"needs", needs_json(s, c.now, cfg_.life)},
          {"outcome", r.outcome},
          {"favorite", r.favorite},
          {"food", {{"key", food->key}, {"name", food->name}, {"emoji", food->emoji}}}});
}

void Api::play(Ctx& c) {
    const json& b = object_body(c);
    std::string activity = b.contains("activity") && b["activity"].is_string() ? b["activity"].get<std::string>() : "";
    if (activity != "pet" && activity != "ball" && activity != "stars") invalid("Activité inconnue.");
    int score = 0;
    if (activity == "stars") {
        if (!b.contains("score") || !b["score"].is_number_integer()) invalid("Le score est requis pour les étoiles.");
        long long v = b["score"].get<long long>();
        if (v < 0 || v > 10000) invalid("Score invalide.");
        score = static_cast<int>(v);
    }
    LifeState s = store_.load_life(c.account.id, c.now, cfg_.life);
    PlayResult r = reveri::play(s, activity, score, c.now, cfg_.life);
    store_.save_life(c.account.id, s);
    json data = {{"needs", needs_json(s, c.now, cfg_.life)}, {"outcome", r.outcome}, {"gained", r.gained}};
    if (r.reward) data["reward"] = *r.reward;
    send(c, 200, data);
}

void Api::progress(Ctx& c) {
    LifeState s = store_.load_life(c.account.id, c.now, cfg_.life);
    send(c, 200, progress_json(s, c.now, cfg_.life));
}

void Api::exclusive(Ctx& c) {
    auto s = store_.db().prepare("SELECT appearance, label FROM exclusive_grants WHERE account_id = ? ORDER BY appearance");
    s.bind(c.account.id);
    json list = json::array();
    while (s.step())
        list.push_back({{"id", s.text(0)}, {"label", s.text(1)}, {"sheets", json::object()}, {"theme", json::object()}});
    if (list.empty()) not_found();
    send(c, 200, {{"appearances", list}});
}

json Api::app_settings_json(const Account& a) {
    json stored = a.settings ? json::parse(*a.settings, nullptr, false) : json::object();
    if (!stored.is_object()) stored = json::object();
    json settings = json::object();
    for (const auto& d : setting_defs()) settings[d.key] = stored.contains(d.key) ? stored[d.key] : d.fallback;
    return {{"level", a.settings_level},
            {"customized", a.settings.has_value()},
            {"editable", editable_keys(a.settings_level)},
            {"settings", settings}};
}

void Api::get_app_settings(Ctx& c) { send(c, 200, app_settings_json(c.account)); }

void Api::patch_app_settings(Ctx& c) {
    const json& b = object_body(c);
    if (!b.contains("settings") || !b["settings"].is_object()) invalid("settings doit être un objet.");
    auto editable = editable_keys(c.account.settings_level);
    json stored = c.account.settings ? json::parse(*c.account.settings, nullptr, false) : json::object();
    if (!stored.is_object()) stored = json::object();
    for (auto& [key, value] : b["settings"].items()) {
        const SettingDef* def = nullptr;
        for (const auto& d : setting_defs())
            if (key == d.key) def = &d;
        if (!def) invalid("Réglage inconnu : " + key + ".");
        if (std::find(editable.begin(), editable.end(), key) == editable.end())
            fail(403, "FORBIDDEN", "Ce réglage est géré depuis le compte : " + key + ".");
        bool ok = def->choices.empty()
                      ? value.is_boolean()
                      : value.is_string() && std::find(def->choices.begin(), def->choices.end(), value.get<std::string>()) !=
                                                 def->choices.end();
        if (!ok) invalid("Valeur invalide pour " + key + ".");
        stored[key] = value;
    }
    store_.db().prepare("UPDATE accounts SET settings = ? WHERE id = ?").bind(stored.dump(), c.account.id).run();
    send(c, 200, app_settings_json(*store_.account_by_id(c.account.id)));
}

// ---- friends ----------------------------------------------------------------

json Api::friend_json(const std::string& link_uuid, std::int64_t other_id, Seconds now) {
    auto other = store_.account_by_id(other_id);
    LifeState life = store_.load_life(other_id, now, cfg_.life);
    json p = progress_json(life, now, cfg_.life);
    return {{"uuid", link_uuid},
            {"name", other ? other->name : ""},
            {"companion",
             {{"name", other ? other->companion_name : ""},
              {"appearance", other ? other->appearance : "didi"},
              {"level", p["level"]},
              {"streak", p["streak"]}}}};
}

void Api::list_friends(Ctx& c) {
    auto s = store_.db().prepare("SELECT uuid, friend_id FROM friends WHERE owner_id = ? ORDER BY id");
    s.bind(c.account.id);
    std::vector<std::pair<std::string, std::int64_t>> links;
    while (s.step()) links.emplace_back(s.text(0), s.i64(1));
    json list = json::array();
    for (const auto& [uuid, other] : links) list.push_back(friend_json(uuid, other, c.now));
    send(c, 200, {{"friends", list}});
}

void Api::friend_code(Ctx& c) {
    auto& db = store_.db();
    // One live code per account: a new code replaces the previous one.
    db.prepare("DELETE FROM friend_codes WHERE account_id = ? OR expires_at < ?").bind(c.account.id, c.now).run();
    std::string code = new_friend_code();
    Seconds expires = c.now + 600;
    db.prepare("INSERT INTO friend_codes(code_hash, account_id, expires_at) VALUES(?, ?, ?)")
        .bind(sha256_hex(code), c.account.id, expires)
        .run();
    send(c, 201, {{"code", code}, {"expires_at", iso_utc(expires)}});
}

namespace {
bool blocked_between(Database& db, std::int64_t a, std::int64_t b) {
    auto s = db.prepare("SELECT 1 FROM blocks WHERE (blocker_id = ?1 AND blocked_id = ?2) OR (blocker_id = ?2 AND blocked_id = ?1)");
    s.bind(a, b);
    return s.step();
}
}  // namespace

void Api::add_friend(Ctx& c) {
    const json& b = object_body(c);
    auto code = b.contains("code") && b["code"].is_string() ? normalize_friend_code(b["code"].get<std::string>()) : std::nullopt;
    if (!code) invalid("Le code fait 6 caractères.");
    auto& db = store_.db();
    std::int64_t other = 0;
    {
        auto s = db.prepare("SELECT account_id FROM friend_codes WHERE code_hash = ? AND used_at IS NULL AND expires_at > ?");
        s.bind(sha256_hex(*code), c.now);
        if (!s.step()) fail(404, "INVALID_FRIEND_CODE", "Ce code ami est inconnu ou a expiré : demande un nouveau code.");
        other = s.i64(0);
    }
    if (other == c.account.id) invalid("C’est ton propre code : fais-le taper à ton ami·e.");
    if (blocked_between(db, c.account.id, other)) fail(403, "BLOCKED", "Impossible d’ajouter ce compte.");
    Transaction tx(db);
    db.prepare("UPDATE friend_codes SET used_at = ? WHERE code_hash = ?").bind(c.now, sha256_hex(*code)).run();
    for (auto [owner, target] : {std::pair{c.account.id, other}, std::pair{other, c.account.id}})
        db.prepare("INSERT OR IGNORE INTO friends(uuid, owner_id, friend_id, created_at) VALUES(?, ?, ?, ?)")
            .bind(new_uuid(), owner, target, c.now)
            .run();
    tx.commit();
    auto s = db.prepare("SELECT uuid FROM friends WHERE owner_id = ? AND friend_id = ?");
    s.bind(c.account.id, other);
    s.step();
    std::string link = s.text(0);
    send(c, 201, {{"friend", friend_json(link, other, c.now)}});
}

void Api::remove_friend(Ctx& c, bool block) {
    auto& db = store_.db();
    std::int64_t other = 0;
    {
        auto s = db.prepare("SELECT friend_id FROM friends WHERE uuid = ? AND owner_id = ?");
        s.bind(c.param(1), c.account.id);
        if (!s.step()) not_found();
        other = s.i64(0);
    }
    Transaction tx(db);
    db.prepare("DELETE FROM friends WHERE (owner_id = ?1 AND friend_id = ?2) OR (owner_id = ?2 AND friend_id = ?1)")
        .bind(c.account.id, other)
        .run();
    if (block) {
        db.prepare("INSERT OR IGNORE INTO blocks(blocker_id, blocked_id, created_at) VALUES(?, ?, ?)").bind(c.account.id, other, c.now).run();
        // Visits already on their way are not delivered either.
        db.prepare("DELETE FROM visits WHERE to_account = ? AND from_account = ?").bind(c.account.id, other).run();
    }
    tx.commit();
    no_content(c);
}

void Api::visit_friend(Ctx& c) {
    auto& db = store_.db();
    std::int64_t other = 0;
    {
        auto s = db.prepare("SELECT friend_id FROM friends WHERE uuid = ? AND owner_id = ?");
        s.bind(c.param(1), c.account.id);
        if (!s.step()) not_found();
        other = s.i64(0);
    }
    if (blocked_between(db, c.account.id, other)) fail(403, "BLOCKED", "Cette visite n’est pas possible.");
    std::string appearance = appearance_field(c.body).value_or(c.account.appearance);
    std::string uuid = new_uuid();
    db.prepare("INSERT INTO visits(uuid, to_account, from_account, appearance, companion_name, from_name, created_at) "
               "VALUES(?, ?, ?, ?, ?, ?, ?)")
        .bind(uuid, other, c.account.id, appearance, c.account.companion_name, c.account.name, c.now)
        .run();
    send(c, 201, {{"visit", {{"uuid", uuid}, {"created_at", iso_utc(c.now)}}}});
}

void Api::visits(Ctx& c) {
    auto& db = store_.db();
    if (auto a = appearance_field(json{{"appearance", c.query("appearance")}}))
        db.prepare("UPDATE accounts SET appearance = ? WHERE id = ?").bind(*a, c.account.id).run();
    // Each device sees a visit once; visits older than a day or older than the device are dropped.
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
    if (!ids.empty()) {
        Transaction tx(db);
        for (auto id : ids)
            db.prepare("INSERT OR IGNORE INTO visit_deliveries(visit_id, device_id, delivered_at) VALUES(?, ?, ?)")
                .bind(id, c.device.id, c.now)
                .run();
        tx.commit();
    }
    send(c, 200, {{"visits", list}});
}

void Api::test_clock(Ctx& c) {
    const json& b = object_body(c);
    if (b.contains("set") && b["set"].is_string()) {
        auto t = parse_iso_utc(b["set"].get<std::string>());
        if (!t) invalid("Date invalide.");
        test_clock_->set(*t);
    } else if (b.contains("advance_seconds") && b["advance_seconds"].is_number_integer()) {
        test_clock_->advance(b["advance_seconds"].get<std::int64_t>());
    } else {
        invalid("set ou advance_seconds attendu.");
    }
    send(c, 200, {{"now", iso_utc(test_clock_->now())}});
}

}  // namespace reveri
