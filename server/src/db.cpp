#include "db.hpp"

#include <chrono>
#include <thread>

namespace reveri {

namespace {
// Waits for the database's writer in short steps, for about 5 s: the default
// handler sleeps up to 100 ms at a time, long after the writer is done.
int busy_wait(void*, int count) {
    if (count >= 10000) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(count < 100 ? 100 : 500));
    return 1;
}

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw DbError(what + ": " + sqlite3_errmsg(db));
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

bool Stmt::step() {
    if (!sqlite3_stmt_busy(s_) && !sqlite3_stmt_readonly(s_)) refuse_upgrade(db_, s_);
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
}

void Stmt::run() {
    while (step()) {
    }
}

std::string Stmt::text(int col) const {
    const unsigned char* t = sqlite3_column_text(s_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s_, col)) : std::string();
}

std::optional<std::string> Stmt::opt_text(int col) const {
    if (null(col)) return std::nullopt;
    return text(col);
}

std::string Stmt::blob(int col) const {
    const void* b = sqlite3_column_blob(s_, col);
    return b ? std::string(static_cast<const char*>(b), sqlite3_column_bytes(s_, col)) : std::string();
}

void Stmt::bind_one(int i, std::int64_t v) {
    if (sqlite3_bind_int64(s_, i, v) != SQLITE_OK) fail(db_, "bind");
}
void Stmt::bind_one(int i, double v) {
    if (sqlite3_bind_double(s_, i, v) != SQLITE_OK) fail(db_, "bind");
}
void Stmt::bind_one(int i, const std::string& v) {
    if (sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK) fail(db_, "bind");
}
void Stmt::bind_one(int i, std::nullptr_t) {
    if (sqlite3_bind_null(s_, i) != SQLITE_OK) fail(db_, "bind");
}
void Stmt::bind_one(int i, const std::optional<std::string>& v) {
    if (v) bind_one(i, *v);
    else bind_one(i, nullptr);
}
void Stmt::bind_one(int i, const std::optional<std::int64_t>& v) {
    if (v) bind_one(i, *v);
    else bind_one(i, nullptr);
}

void Stmt::bind_one(int i, const Blob& v) {
    if (sqlite3_bind_blob(s_, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(db_, "bind");
}

Database::Database(const std::string& path) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) fail(raw, "open " + path);
    sqlite3_busy_handler(raw, busy_wait, nullptr);
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

void Database::exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "exec";
        sqlite3_free(err);
        throw DbError(msg);
    }
}

Stmt Database::prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) fail(db_.get(), "prepare");
        it = cache_.emplace(sql, std::unique_ptr<sqlite3_stmt, StmtFinalizer>(s)).first;
    }
    return Stmt(db_.get(), it->second.get());
}

Transaction::Transaction(Database& db) : db_(db) {
    refuse_upgrade(db_.handle(), nullptr);
    db_.exec("BEGIN IMMEDIATE");
}

// One writer at a time in SQLite: the account's transactions are serialised with all others.
Transaction::Transaction(Database& db, std::int64_t) : Transaction(db) {}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}

}  // namespace reveri
