// The SQLite engine: one file, WAL journal (readers never wait for the writer),
// cached prepared statements.
#pragma once

#include "db.hpp"

#include <sqlite3.h>

#include <map>
#include <memory>

namespace reveri {

struct SqliteStmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
struct SqliteCloser {
    void operator()(sqlite3* d) const { sqlite3_close(d); }
};

// Owns its prepared statement but only borrows the connection, which must outlive it.
class SqliteCursor : public Cursor {
public:
    SqliteCursor(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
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
    // sqlite3_reset() alone keeps the bound values; clearing them makes a parameter left unbound
    // next time NULL instead of a leftover. The reset also ends an open read, which would
    // otherwise make a later write outside a transaction fail.
    void reset() override {
        sqlite3_reset(s_.get());
        sqlite3_clear_bindings(s_.get());
    }

private:
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, SqliteStmtFinalizer> s_;
};

class SqliteDatabase : public Database {
public:
    explicit SqliteDatabase(const std::string& path);
    Engine engine() const override { return Engine::sqlite; }
    void exec(const std::string& sql) override;
    std::int64_t last_id() override { return sqlite3_last_insert_rowid(db_.get()); }
    int changes() const override { return sqlite3_changes(db_.get()); }
    void begin() override;
    // One writer at a time in SQLite: an account's transactions are serialised with all others.
    void lock_account(std::int64_t) override {}

protected:
    // Prepared once for each distinct SQL text and then reused. Two uses of the same text share
    // one cursor, so they must not overlap.
    Cursor& cursor(const std::string& sql) override;

private:
    // Declared before cache_ so that it is destroyed after it: sqlite3_close() refuses to close a
    // connection that still has unfinalized statements.
    std::unique_ptr<sqlite3, SqliteCloser> db_;
    std::map<std::string, std::unique_ptr<SqliteCursor>> cache_;
};

}  // namespace reveri
