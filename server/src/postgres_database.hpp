// The PostgreSQL engine, through libpq: statements are sent with their
// parameters typed from what was bound; a result is read whole. Each statement
// is prepared once per connection and parameter types, then only executed: the
// server parses and plans it once instead of on every request. The server ends
// a statement that outlives the time limit (statement_timeout); one that gets no
// answer shortly after (the server frozen, the network gone) is given up here,
// with its connection.
#pragma once

#include "db.hpp"

#include <libpq-fe.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace reveri {

struct PgConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct PgResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultClear>;

class PostgresDatabase;

class PostgresCursor : public Cursor {
public:
    PostgresCursor(PostgresDatabase& db, std::string sql) : db_(db), sql_(std::move(sql)) {}
    void bind_int(int i, std::int64_t v) override { set(i, std::to_string(v), 20, 0); }
    void bind_double(int i, double v) override;
    void bind_text(int i, const std::string& v) override { set(i, v, 25, 0); }
    void bind_blob(int i, const std::string& v) override { set(i, v, 17, 1); }
    void bind_null(int i) override;
    bool step() override;
    std::int64_t i64(int col) const override;
    double f64(int col) const override;
    bool null(int col) const override { return PQgetisnull(result_.get(), row_, col) != 0; }
    std::string text(int col) const override;
    std::string blob(int col) const override;
    void reset() override;

private:
    struct Param {
        std::optional<std::string> value;
        unsigned type = 0;  // 0: the server infers it
        int format = 0;     // 1: binary
    };
    void set(int i, std::string v, unsigned type, int format);

    PostgresDatabase& db_;
    std::string sql_;
    std::vector<Param> params_;
    PgResult result_;
    int row_ = -1;
};

class PostgresDatabase : public Database {
public:
    PostgresDatabase(const std::string& url, const DatabaseLimits& limits);
    Engine engine() const override { return Engine::postgresql; }
    void exec(const std::string& sql) override;
    std::int64_t last_id() override;
    int changes() const override { return changes_; }
    void begin() override { exec("BEGIN"); }
    void lock_account(std::int64_t account_id) override;
    bool reusable() override;
    bool stale() override;
    void set_time_limit(std::chrono::milliseconds limit) override;

    // Runs one statement; throws DbError with the server's message when it fails.
    PgResult run(const std::string& sql, const std::vector<const char*>& values, const std::vector<int>& lengths,
                 const std::vector<unsigned>& types, const std::vector<int>& formats);

protected:
    Cursor& cursor(const std::string& sql) override;

private:
    // The results of what was sent, the last one returned; throws DbError on the first error.
    PgResult results();
    // Until libpq holds a whole result, or the time limit and its grace ran out.
    void await(std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void fail(const PGresult* r);
    // The name of the statement prepared for this SQL and these types, prepared now if need be.
    const std::string& prepared(const std::string& sql, const std::vector<unsigned>& types);

    std::unique_ptr<PGconn, PgConnCloser> conn_;
    std::chrono::milliseconds time_limit_{0};
    bool broken_ = false;  // the connection is lost or in an unknown state: closed when given back
    std::map<std::string, std::unique_ptr<PostgresCursor>> cache_;
    // Types (as bytes) then the SQL → statement name; forgotten when the connection is reset.
    std::map<std::string, std::string> prepared_;
    int changes_ = 0;
};

}  // namespace reveri
