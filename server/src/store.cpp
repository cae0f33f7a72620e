/*
 * Keeps the server's accounts, paired devices and companion life in an SQL database, through one
 * connection per thread. Constructing a Store runs the pending schema migrations first, so the
 * other methods can count on the tables being there. Pairing goes in a chain: a code is created
 * for an account, exchanged once for a device token, and that token is then looked up on later
 * requests to find the device and its account. Codes and tokens reach the database only as SHA-256
 * hashes, so the plain text exists only in the value returned to the caller. Companion life is one
 * JSON object per account, brought up to the current time whenever it is loaded.
 */
#include "store.hpp"

#include "sql_dialect.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <set>
#include <unordered_map>

namespace reveri {

using nlohmann::json;

namespace {
// Numbers are handed out once and not reused, so a store built later in the same process cannot
// match a stale entry that an earlier store left in some thread's map.
std::atomic<std::uint64_t> next_serial{1};
}

// migrate() goes through db(), which needs both database_ and serial_, so it runs in the body once
// they are set. A failed open or migration leaves the constructor as an exception.
Store::Store(const std::string& database) : database_(database), serial_(next_serial++) { migrate(); }

// Looks up the calling thread's connection by the store's serial and opens one on a miss. Calls on
// one thread therefore share a connection, which is what lets last_id(), changes() and an open
// Transaction apply to statements prepared through separate db() calls.
Database& Store::db() {
    // Weak references: the store owns its connections; a thread's map only finds them again.
    thread_local std::unordered_map<std::uint64_t, std::weak_ptr<Database>> mine;
    // On first use this inserts an empty weak pointer, whose lock() fails and leads on to opening
    // a connection.
    auto& slot = mine[serial_];
    if (auto conn = slot.lock()) return *conn;
    // Drops entries of stores that are gone, and also the empty one just inserted above. `slot`
    // dangles from here on, which is why the map is indexed again below instead of assigning
    // through it.
    std::erase_if(mine, [](const auto& kv) { return kv.second.expired(); });
    std::shared_ptr<Database> conn = open_database(database_);
    {
        // Only the shared vector needs the lock; the map is thread-local and the connection was
        // opened before locking, so a slow open does not hold up other threads.
        std::lock_guard lock(connections_mutex_);
        // This is the lasting strong reference: without it the connection would close on return
        // and the reference handed out would be invalid.
        connections_.push_back(conn);
    }
    mine[serial_] = conn;
    return *conn;
}

namespace {

// The schema's versions, in order; a database records the last one it took.
// Written for SQLite, turned into PostgreSQL's types by postgres_schema().
struct Migration {
    // Key recorded in schema_migrations; it must be unique, since a number already recorded is
    // skipped.
    int version;
    const char* sql;
    bool sqlite_only;  // fixes data that only earlier SQLite versions of the server wrote
};

// IF NOT EXISTS lets this run on a database that already has these tables but no recorded version:
// existing tables stay as they are and version 1 is then noted as applied.
const char* kSchema1 = R"SQL(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL, name TEXT UNIQUE NOT NULL,
  companion_name TEXT NOT NULL, appearance TEXT NOT NULL DEFAULT 'didi',
  settings_level TEXT NOT NULL DEFAULT 'full', settings TEXT, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pairing_codes(
  code_hash TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL, used_at INTEGER);
CREATE TABLE IF NOT EXISTS devices(
  id INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  token_hash TEXT UNIQUE NOT NULL, name TEXT NOT NULL, platform TEXT, platform_version TEXT,
  architecture TEXT, app_version TEXT, created_at INTEGER NOT NULL, last_seen_at INTEGER, revoked_at INTEGER);
CREATE TABLE IF NOT EXISTS exclusive_grants(
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, appearance TEXT NOT NULL,
  label TEXT NOT NULL, PRIMARY KEY(account_id, appearance));
CREATE TABLE IF NOT EXISTS folders(
  id INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS conversations(
  id INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  title TEXT, appearance TEXT, folder_id INTEGER REFERENCES folders(id) ON DELETE SET NULL,
  archived_at INTEGER, created_at INTEGER NOT NULL, last_message_at INTEGER,
  touched INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS conversations_account ON conversations(account_id, appearance);
CREATE TABLE IF NOT EXISTS messages(
  id INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL,
  conversation_id INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  account_id INTEGER NOT NULL, role TEXT NOT NULL, content TEXT NOT NULL, status TEXT NOT NULL,
  actions TEXT, emotion TEXT, appearance TEXT, client_uuid TEXT, reply_id INTEGER,
  safety_notice INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS messages_client ON messages(account_id, client_uuid) WHERE client_uuid IS NOT NULL;
CREATE INDEX IF NOT EXISTS messages_conversation ON messages(conversation_id, id);
CREATE TABLE IF NOT EXISTS memories(
  id INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  content TEXT NOT NULL, pinned INTEGER NOT NULL DEFAULT 0, use_count INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS memory_candidates(
  id INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  content TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS life(
  account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE, state TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS friend_codes(
  code_hash TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL, used_at INTEGER);
CREATE TABLE IF NOT EXISTS friends(
  id INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL,
  owner_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  friend_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL, UNIQUE(owner_id, friend_id));
CREATE TABLE IF NOT EXISTS blocks(
  blocker_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  blocked_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL, PRIMARY KEY(blocker_id, blocked_id));
CREATE TABLE IF NOT EXISTS visits(
  id INTEGER PRIMARY KEY, uuid TEXT UNIQUE NOT NULL,
  to_account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  from_account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  appearance TEXT NOT NULL, companion_name TEXT NOT NULL, from_name TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS visits_to ON visits(to_account, created_at);
CREATE TABLE IF NOT EXISTS visit_deliveries(
  visit_id INTEGER NOT NULL REFERENCES visits(id) ON DELETE CASCADE,
  device_id INTEGER NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  delivered_at INTEGER NOT NULL, PRIMARY KEY(visit_id, device_id));
CREATE TABLE IF NOT EXISTS failed_attempts(
  kind TEXT NOT NULL, subject TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS failed_attempts_subject ON failed_attempts(kind, subject, at);
CREATE TABLE IF NOT EXISTS speech_cache(
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE, voice TEXT NOT NULL,
  audio BLOB NOT NULL, PRIMARY KEY(message_id, voice));
)SQL";

// Ruzo was stored as `byte` by earlier versions.
const char* kRuzo = R"SQL(
UPDATE accounts SET appearance = 'ruzo' WHERE appearance = 'byte';
UPDATE conversations SET appearance = 'ruzo' WHERE appearance = 'byte';
UPDATE messages SET appearance = 'ruzo' WHERE appearance = 'byte';
UPDATE visits SET appearance = 'ruzo' WHERE appearance = 'byte';
UPDATE OR IGNORE exclusive_grants SET appearance = 'ruzo' WHERE appearance = 'byte';
DELETE FROM exclusive_grants WHERE appearance = 'byte';
)SQL";

// Replies are jobs any instance can take: the instance producing one holds its lease.
const char* kReplyLeases = R"SQL(
ALTER TABLE messages ADD COLUMN lease_owner TEXT;
ALTER TABLE messages ADD COLUMN lease_until INTEGER;
CREATE INDEX messages_pending ON messages(id) WHERE status = 'processing';
)SQL";

// Lookups made for every message (a reply's question, the account's memories and
// candidates, the next conversation's order) and a folder's conversations: without
// these they read every account's rows.
const char* kLookupIndexes = R"SQL(
CREATE INDEX IF NOT EXISTS messages_reply ON messages(reply_id) WHERE reply_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS memories_account ON memories(account_id);
CREATE INDEX IF NOT EXISTS memory_candidates_account ON memory_candidates(account_id, id);
CREATE INDEX IF NOT EXISTS conversations_touched ON conversations(touched);
CREATE INDEX IF NOT EXISTS conversations_folder ON conversations(folder_id) WHERE folder_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS folders_account ON folders(account_id);
)SQL";

// Order matters: version 3 alters the messages table that version 1 creates. Changing the SQL of
// an entry has no effect on databases that have already recorded it, so a schema change needs a
// new entry with a new number at the end.
const Migration kMigrations[] = {
    {1, kSchema1, false}, {2, kRuzo, true}, {3, kReplyLeases, false}, {4, kLookupIndexes, false}};

// Taken by the instance that migrates; never an account id (those are positive).
constexpr std::int64_t kMigrationLock = -1;

}  // namespace

// All pending migrations and their version rows share one transaction, committed only after the
// last has succeeded. The applied versions are read inside it, so an instance that waited for the
// lock sees what the previous one did and does not repeat it.
void Store::migrate() {
    Database& d = db();
    bool pg = d.engine() == Engine::postgresql;
    // Instances starting at once migrate one after the other.
    Transaction tx(d, kMigrationLock);
    // Comes before the SELECT below, which would fail on a new database without this table.
    d.exec("CREATE TABLE IF NOT EXISTS schema_migrations(version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL)");
    std::set<int> applied;
    {
        auto s = d.prepare("SELECT version FROM schema_migrations");
        while (s.step()) applied.insert(s.i32(0));
    }
    for (const auto& m : kMigrations) {
        // With versions 1 and 2 recorded, for example, only 3 and 4 run.
        if (applied.count(m.version)) continue;
        // A skipped SQLite-only entry still gets its version row below, so a new PostgreSQL
        // database records 1 to 4 although the SQL of 2 never ran there.
        if (!(pg && m.sqlite_only)) d.exec(pg ? postgres_schema(m.sql) : std::string(m.sql));
        d.prepare("INSERT INTO schema_migrations(version, applied_at) VALUES(?, ?)").bind(m.version, SystemClock{}.now()).run();
    }
    tx.commit();
}

// Reads seven consecutive columns by position, so the query must select them in the order of
// kAccountCols. Settings may be NULL and come back as an empty optional.
Account Store::read_account(Stmt& s, int from) {
    return Account{s.i64(from),     s.text(from + 1), s.text(from + 2),    s.text(from + 3),
                   s.text(from + 4), s.text(from + 5), s.opt_text(from + 6)};
}

// The order is a contract with read_account(). authenticate() spells out the same list with a
// table prefix, because id, uuid and name also exist in devices; a new column has to be added in
// all three places.
static const char* kAccountCols = "id, uuid, name, companion_name, appearance, settings_level, settings";

std::optional<Account> Store::account_by_id(std::int64_t id) {
    auto s = db().prepare(std::string("SELECT ") + kAccountCols + " FROM accounts WHERE id = ?");
    s.bind(id);
    if (!s.step()) return std::nullopt;
    return read_account(s);
}

std::optional<Account> Store::account_by_name(const std::string& name) {
    auto s = db().prepare(std::string("SELECT ") + kAccountCols + " FROM accounts WHERE name = ?");
    s.bind(name);
    if (!s.step()) return std::nullopt;
    return read_account(s);
}

// An existing account is returned unchanged: default_companion counts only at creation. The
// appearance and settings level of a new account come from the schema's defaults, 'didi' and
// 'full'.
Account Store::ensure_account(const std::string& name, const std::string& default_companion, Seconds now) {
    if (auto a = account_by_name(name)) return *a;
    // Two callers may both find the name missing. The second insert then does nothing instead of
    // failing on the unique name.
    db().prepare("INSERT INTO accounts(uuid, name, companion_name, created_at) VALUES(?, ?, ?, ?) ON CONFLICT(name) DO NOTHING")
        .bind(new_uuid(), name, default_companion, now)
        .run();
    // Read again instead of built from the arguments, since the row may be the other caller's,
    // with its own uuid and companion name.
    return *account_by_name(name);
}

std::string Store::create_pairing_code(std::int64_t account_id, Seconds now, Seconds ttl) {
    // Clears expired codes of all accounts, used or not, so the table does not grow with old ones.
    db().prepare("DELETE FROM pairing_codes WHERE expires_at < ?").bind(now).run();
    std::string code = new_pairing_code();
    // With now = 1000 and ttl = 600 the code expires at 1600: the exchange requires expires_at >
    // now, so 1599 is the last second it works.
    db().prepare("INSERT INTO pairing_codes(code_hash, account_id, expires_at) VALUES(?, ?, ?)")
        .bind(sha256_hex(code), account_id, now + ttl)
        .run();
    return code;
}

std::optional<Paired> Store::exchange_pairing_code(std::string_view typed, const DeviceInfo& info, Seconds now) {
    // The hash below matches only if the normalised text is exactly the string
    // create_pairing_code() hashed, so the two formats must stay in step. Malformed input returns
    // before any database work.
    auto code = normalize_pairing_code(typed);
    if (!code) return std::nullopt;
    // Marking the code used and creating the device belong together: a failure in between must not
    // use up the code without giving a device.
    Transaction tx(db());
    std::int64_t account_id = 0;
    {
        // One conditional update: of exchanges at once, one finds the code unused.
        auto s = db().prepare("UPDATE pairing_codes SET used_at = ? WHERE code_hash = ? AND used_at IS NULL AND expires_at > ? "
                              "RETURNING account_id");
        s.bind(now, sha256_hex(*code), now);
        // Unknown, used and expired codes all update no row, so the caller cannot tell them apart.
        if (!s.step()) return std::nullopt;
        account_id = s.i64(0);
    }
    Paired p;
    p.token = new_device_token();
    p.device.uuid = new_uuid();
    p.device.name = info.name;
    p.device.created_at = now;
    db().prepare(
           "INSERT INTO devices(uuid, account_id, token_hash, name, platform, platform_version, architecture, "
           "app_version, created_at, last_seen_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(p.device.uuid, account_id, sha256_hex(p.token), info.name, info.platform, info.platform_version,
              info.architecture, info.app_version, now, now)
        .run();
    // Must directly follow the device insert on this thread's connection; another insert in
    // between would change the id.
    p.device.id = db().last_id();
    // The dereference relies on the foreign key: a pairing code's row cannot outlive its account.
    p.account = *account_by_id(account_id);
    tx.commit();
    return p;
}

Auth Store::authenticate(std::string_view token) {
    Auth a;
    // Refused before hashing or querying; 256 bytes still pass, 257 do not. The result stays at
    // its default, unknown, as it does when no device has the hash.
    if (token.empty() || token.size() > 256) return a;
    // One query for the device and its account: every request of a paired device starts here.
    auto s = db().prepare(
        "SELECT d.id, d.uuid, d.name, d.created_at, d.revoked_at, "
        "a.id, a.uuid, a.name, a.companion_name, a.appearance, a.settings_level, a.settings "
        "FROM devices d JOIN accounts a ON a.id = d.account_id WHERE d.token_hash = ?");
    s.bind(sha256_hex(token));
    if (!s.step()) return a;
    a.device = Device{s.i64(0), s.text(1), s.text(2), s.i64(3), s.null(4) ? std::nullopt : std::optional<Seconds>(s.i64(4))};
    // The device takes columns 0 to 4, so the account's run from 5 to 11.
    a.account = read_account(s, 5);
    // A revoked device still comes back with its account and device filled in, so callers must
    // check the result and not whether those fields are set.
    a.result = a.device.revoked_at ? Auth::Result::revoked : Auth::Result::ok;
    return a;
}

// The row is kept, only marked, so authenticate() can answer revoked instead of unknown. The IS
// NULL condition preserves the first revocation time: a second call changes nothing and returns
// false, as does an unknown uuid.
bool Store::revoke_device(const std::string& uuid, Seconds now) {
    db().prepare("UPDATE devices SET revoked_at = ? WHERE uuid = ? AND revoked_at IS NULL").bind(now, uuid).run();
    return db().changes() > 0;
}

// Includes revoked devices, told apart by revoked_at, in order of creation; an account without
// devices gives an empty list.
std::vector<Device> Store::devices(std::int64_t account_id) {
    std::vector<Device> out;
    auto s = db().prepare("SELECT id, uuid, name, created_at, revoked_at FROM devices WHERE account_id = ? ORDER BY id");
    s.bind(account_id);
    while (s.step())
        out.push_back(Device{s.i64(0), s.text(1), s.text(2), s.i64(3),
                             s.null(4) ? std::nullopt : std::optional<Seconds>(s.i64(4))});
    return out;
}

namespace {
// The keys are the stored format and must match those read in load_life(). A key renamed on one
// side only would make the saved value fall back to its default at the next load.
json life_json(const LifeState& st) {
    return {{"fullness", st.fullness},           {"fun", st.fun},
            {"needs_at", st.needs_at},           {"pantry_day", st.pantry_day},
            {"daily_left", st.daily_left},       {"bonus_left", st.bonus_left},
            {"activity_day", st.activity_day},   {"bonus_won_today", st.bonus_won_today},
            {"ball_catches", st.ball_catches},   {"caresses", st.caresses},
            {"feed_progress", st.feed_progress}, {"play_progress", st.play_progress},
            {"talk_progress", st.talk_progress}, {"all_done_rewarded", st.all_done_rewarded},
            {"xp", st.xp},                       {"streak", st.streak},
            {"streak_day", st.streak_day},       {"best_streak", st.best_streak}};
}
}  // namespace

// For a stored state, the advance to `now` happens in memory only; it is kept when the caller
// passes the result to save_life(). Only a first load writes a row.
LifeState Store::load_life(std::int64_t account_id, Seconds now, const LifeConfig& cfg) {
    LifeState st;
    auto s = db().prepare("SELECT state FROM life WHERE account_id = ?");
    s.bind(account_id);
    if (s.step()) {
        // With exceptions turned off, unreadable text gives a value that is not an object, and the
        // state keeps the defaults of LifeState.
        json j = json::parse(s.text(0), nullptr, false);
        if (j.is_object()) {
            // Each key has a fallback, so a state saved before a field existed still loads. The
            // fallback covers a missing key only: one holding an incompatible type, such as text
            // for a number, throws.
            st.fullness = j.value("fullness", 70.0);
            st.fun = j.value("fun", 70.0);
            // Falls back to the current time, not zero, which would count as a start in 1970.
            st.needs_at = j.value("needs_at", now);
            st.pantry_day = j.value("pantry_day", "");
            st.daily_left = j.value("daily_left", 0);
            st.bonus_left = j.value("bonus_left", 0);
            st.activity_day = j.value("activity_day", "");
            st.bonus_won_today = j.value("bonus_won_today", 0);
            st.ball_catches = j.value("ball_catches", 0);
            st.caresses = j.value("caresses", 0);
            st.feed_progress = j.value("feed_progress", 0);
            st.play_progress = j.value("play_progress", 0);
            st.talk_progress = j.value("talk_progress", 0);
            st.all_done_rewarded = j.value("all_done_rewarded", false);
            // The fallback's type decides the type read: a plain 0 would pass the value through
            // int and cut off large totals.
            st.xp = j.value("xp", 0LL);
            st.streak = j.value("streak", 0);
            st.streak_day = j.value("streak_day", "");
            st.best_streak = j.value("best_streak", 0);
        }
        advance_life(st, now, cfg);
        return st;
    }
    // A new companion starts now; keep that start so that its needs fall from here
    // (unless a request of the same account stored a state meanwhile).
    st.needs_at = now;
    advance_life(st, now, cfg);
    db().prepare("INSERT INTO life(account_id, state) VALUES(?, ?) ON CONFLICT(account_id) DO NOTHING")
        .bind(account_id, life_json(st).dump())
        .run();
    return st;
}

// Replaces the whole object, so the last save wins. A caller that loads, changes and saves needs a
// Transaction around all three, or a save made in between is lost.
void Store::save_life(std::int64_t account_id, const LifeState& st) {
    json j = life_json(st);
    db().prepare("INSERT INTO life(account_id, state) VALUES(?, ?) ON CONFLICT(account_id) DO UPDATE SET state = excluded.state")
        .bind(account_id, j.dump())
        .run();
}

}  // namespace reveri
