#include "sqlite_database.hpp"

#include <chrono>
#include <thread>

namespace reveri {

namespace {
// Waits for the database's writer in short steps, within the statement's time: the
// default handler sleeps up to 100 ms at a time, long after the writer is done.
int busy_wait(void* owner, int count) {
    const auto& db = *static_cast<const SqliteDatabase*>(owner);
    if (db.spent() >= db.budget()) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(count < 100 ? 100 : 500));
    return 1;
}

// Called every thousand instructions of a statement: ends it once its time is over.
int past_time(void* owner) { return static_cast<SqliteDatabase*>(owner)->out_of_time() ? 1 : 0; }

DbFault fault_of(int rc) {
    switch (rc & 0xff) {
        case SQLITE_FULL: return DbFault::full;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_INTERRUPT:
        case SQLITE_PROTOCOL: return DbFault::unavailable;
        default: return DbFault::other;
    }
}

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    int rc = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    if ((rc & 0xff) == SQLITE_INTERRUPT) throw DbError(what + ": time limit reached", DbFault::unavailable);
    throw DbError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"), fault_of(rc));
}

bool reading(sqlite3* db, sqlite3_stmt* except) {
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        if (s != except && sqlite3_stmt_busy(s)) return true;
    return false;
}

// A write that starts while a statement of the same connection is still reading
// has to upgrade that read: SQLite then answers "busy" at once, without waiting,
// whenever another connection writes or has written since the read began. Refused
// every time, so that the mistake shows in any test instead of under load.
void refuse_upgrade(sqlite3* db, sqlite3_stmt* except) {
    if (sqlite3_get_autocommit(db) && reading(db, except))
        throw DbError("a write started while a read of the same connection was still open");
}
}  // namespace

bool SqliteCursor::step() {
    if (!sqlite3_stmt_busy(s_.get())) {
        if (!sqlite3_stmt_readonly(s_.get())) refuse_upgrade(db_, s_.get());
        owner_.started();
    }
    int rc = sqlite3_step(s_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
}

std::string SqliteCursor::text(int col) const {
    const unsigned char* t = sqlite3_column_text(s_.get(), col);
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s_.get(), col)) : std::string();
}

std::string SqliteCursor::blob(int col) const {
    const void* b = sqlite3_column_blob(s_.get(), col);
    return b ? std::string(static_cast<const char*>(b), sqlite3_column_bytes(s_.get(), col)) : std::string();
}

void SqliteCursor::bind_int(int i, std::int64_t v) {
    if (sqlite3_bind_int64(s_.get(), i, v) != SQLITE_OK) fail(db_, "bind");
}
void SqliteCursor::bind_double(int i, double v) {
    if (sqlite3_bind_double(s_.get(), i, v) != SQLITE_OK) fail(db_, "bind");
}
void SqliteCursor::bind_text(int i, const std::string& v) {
    if (sqlite3_bind_text(s_.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(db_, "bind");
}
void SqliteCursor::bind_blob(int i, const std::string& v) {
    if (sqlite3_bind_blob(s_.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(db_, "bind");
}
void SqliteCursor::bind_null(int i) {
    if (sqlite3_bind_null(s_.get(), i) != SQLITE_OK) fail(db_, "bind");
}

SqliteDatabase::SqliteDatabase(const std::string& path, const DatabaseLimits& limits) : time_limit_(limits.statement) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) fail(raw, "open " + path);
    sqlite3_busy_handler(raw, busy_wait, this);
    sqlite3_progress_handler(raw, 1000, past_time, this);
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

void SqliteDatabase::exec(const std::string& sql) {
    started();
    char* err = nullptr;
    int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = (rc & 0xff) == SQLITE_INTERRUPT ? "time limit reached" : err ? err : "exec";
        sqlite3_free(err);
        throw DbError(msg, fault_of(rc));
    }
}

bool SqliteDatabase::reusable() { return sqlite3_get_autocommit(db_.get()) && !reading(db_.get(), nullptr); }

void SqliteDatabase::begin() {
    refuse_upgrade(db_.get(), nullptr);
    exec("BEGIN IMMEDIATE");
}

Cursor& SqliteDatabase::cursor(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) fail(db_.get(), "prepare");
        it = cache_.emplace(sql, std::make_unique<SqliteCursor>(*this, db_.get(), s)).first;
    }
    return *it->second;
}

}  // namespace reveri
