// The SQLite engine: one file, WAL journal (readers never wait for the writer),
// cached prepared statements. A statement waits for the writer of another
// connection, and runs, for at most the time limit.
#pragma once

#include "db.hpp"

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <memory>

namespace reveri {

struct SqliteStmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
struct SqliteCloser {
    void operator()(sqlite3* d) const { sqlite3_close(d); }
};

class SqliteDatabase;

class SqliteCursor : public Cursor {
public:
    SqliteCursor(SqliteDatabase& owner, sqlite3* db, sqlite3_stmt* s) : owner_(owner), db_(db), s_(s) {}
    void bind_int(int i, std::int64_t v) override;
    void bind_double(int i, double v) override;
    void bind_text(int i, const std::string& v) override;
    void bind_blob(int i, const std::string& v) override;
    void bind_null(int i) override;
    bool step() override;
    std::int64_t i64(int col) const override { return sqlite3_column_int64(s_.get(), col); }
    double f64(int col) const override { return sqlite3_column_double(s_.get(), col); }
    bool null(int col) const override { return sqlite3_column_type(s_.get(), col) == SQLITE_NULL; }
    std::string text(int col) const override;
    std::string blob(int col) const override;
    void reset() override {
        sqlite3_reset(s_.get());
        sqlite3_clear_bindings(s_.get());
    }

private:
    SqliteDatabase& owner_;
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, SqliteStmtFinalizer> s_;
};

class SqliteDatabase : public Database {
public:
    SqliteDatabase(const std::string& path, const DatabaseLimits& limits);
    Engine engine() const override { return Engine::sqlite; }
    void exec(const std::string& sql) override;
    std::int64_t last_id() override { return sqlite3_last_insert_rowid(db_.get()); }
    int changes() const override { return sqlite3_changes(db_.get()); }
    void begin() override;
    // One writer at a time in SQLite: an account's transactions are serialised with all others.
    void lock_account(std::int64_t) override {}
    bool reusable() override;
    void set_time_limit(std::chrono::milliseconds limit) override { time_limit_ = limit; }

    // A statement starts: its time counts from now.
    void started() { started_ = std::chrono::steady_clock::now(); }
    // How long a statement may wait for the writer and run; without a limit, waits stay bounded.
    std::chrono::milliseconds budget() const { return time_limit_.count() > 0 ? time_limit_ : std::chrono::seconds(5); }
    std::chrono::steady_clock::duration spent() const { return std::chrono::steady_clock::now() - started_; }
    bool out_of_time() const { return time_limit_.count() > 0 && spent() > time_limit_; }

protected:
    // Prepared once for each distinct SQL text and then reused. Two uses of the same text share
    // one cursor, so they must not overlap.
    Cursor& cursor(const std::string& sql) override;

private:
    std::unique_ptr<sqlite3, SqliteCloser> db_;
    std::chrono::milliseconds time_limit_{0};
    std::chrono::steady_clock::time_point started_{};
    std::map<std::string, std::unique_ptr<SqliteCursor>> cache_;
};

}  // namespace reveri
