// Thin RAII layer over SQLite: one connection, cached prepared statements,
// values always bound, never spliced into SQL.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace reveri {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Binary data to bind as a BLOB.
struct Blob {
    std::string bytes;
};

struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
struct DbCloser {
    void operator()(sqlite3* d) const { sqlite3_close(d); }
};

// A cached statement in use; resets itself when done.
class Stmt {
public:
    Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }

    template <typename... Args>
    Stmt& bind(const Args&... args) {
        int i = 1;
        (bind_one(i++, args), ...);
        return *this;
    }

    bool step();  // true when a row is available
    void run();   // steps to the end
    std::int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
    int i32(int col) const { return sqlite3_column_int(s_, col); }
    double f64(int col) const { return sqlite3_column_double(s_, col); }
    bool null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
    std::string text(int col) const;
    std::optional<std::string> opt_text(int col) const;
    std::string blob(int col) const;

private:
    void bind_one(int i, std::int64_t v);
    void bind_one(int i, int v) { bind_one(i, static_cast<std::int64_t>(v)); }
    void bind_one(int i, long long v) { bind_one(i, static_cast<std::int64_t>(v)); }
    void bind_one(int i, bool v) { bind_one(i, static_cast<std::int64_t>(v ? 1 : 0)); }
    void bind_one(int i, double v);
    void bind_one(int i, const std::string& v);
    void bind_one(int i, const char* v) { bind_one(i, std::string(v)); }
    void bind_one(int i, std::nullptr_t);
    void bind_one(int i, const std::optional<std::string>& v);
    void bind_one(int i, const std::optional<std::int64_t>& v);
    void bind_one(int i, const struct Blob& v);

    sqlite3* db_;
    sqlite3_stmt* s_;
};

class Database {
public:
    explicit Database(const std::string& path);
    void exec(const std::string& sql);
    Stmt prepare(const std::string& sql);
    std::int64_t last_id() const { return sqlite3_last_insert_rowid(db_.get()); }
    int changes() const { return sqlite3_changes(db_.get()); }
    sqlite3* handle() const { return db_.get(); }

private:
    std::unique_ptr<sqlite3, DbCloser> db_;
    std::map<std::string, std::unique_ptr<sqlite3_stmt, StmtFinalizer>> cache_;
};

// BEGIN IMMEDIATE … COMMIT, rolled back when left without commit(). The
// account form is for rules kept per account (needs, pantry, rewards,
// challenges, throttles): its transactions of one account run one after the other.
class Transaction {
public:
    explicit Transaction(Database& db);
    Transaction(Database& db, std::int64_t account_id);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace reveri
