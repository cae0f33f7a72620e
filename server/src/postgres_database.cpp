/*
 * Runs SQL over one libpq connection. A cursor collects bound parameters and sends nothing until
 * its first step(), which has the database prepare the statement if this connection has not yet
 * seen it with those types, execute it and keep the whole result; later steps only move a row
 * index. Cursors are cached by SQL text, so two uses of one text share parameters and result, and
 * reset() must come between them. Commands go through check(), which records the affected row
 * count or throws DbError.
 */
#include "postgres_database.hpp"

#include "sql_dialect.hpp"

#include <charconv>
#include <cstdlib>

namespace reveri {

namespace {
// Notices (a table that already exists…) are not the server's log.
void quiet(void*, const char*) {}
}  // namespace

void PostgresCursor::set(int i, std::string v, unsigned type, int format) {
    // Positions start at 1 and may be bound in any order: binding 3 first makes three slots, and 1
    // and 2 stay NULL with an inferred type until they are set.
    if (params_.size() < static_cast<std::size_t>(i)) params_.resize(static_cast<std::size_t>(i));
    params_[static_cast<std::size_t>(i - 1)] = Param{std::move(v), type, format};
}

void PostgresCursor::bind_double(int i, double v) {
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;  // shortest text that reads back the same
    set(i, std::string(buf, end), 701, 0);
}

void PostgresCursor::bind_null(int i) {
    if (params_.size() < static_cast<std::size_t>(i)) params_.resize(static_cast<std::size_t>(i));
    params_[static_cast<std::size_t>(i - 1)] = Param{};
}

bool PostgresCursor::step() {
    if (!result_) {
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
        std::vector<unsigned> types;
        for (const auto& p : params_) {
            values.push_back(p.value ? p.value->c_str() : nullptr);
            lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
            types.push_back(p.type);
            formats.push_back(p.format);
        }
        result_ = db_.run(sql_, values, lengths, types, formats);
        row_ = -1;
    }
    // From -1, a two-row result gives true, true, false. A statement that returns no rows has
    // still run when this first gives false.
    return ++row_ < PQntuples(result_.get());
}

std::int64_t PostgresCursor::i64(int col) const {
    const char* v = PQgetvalue(result_.get(), row_, col);
    if (*v == 't') return 1;  // booleans (EXISTS…)
    if (*v == 'f') return 0;
    // NULL reaches here as an empty string and reads as 0; null() tells the two apart.
    return std::strtoll(v, nullptr, 10);
}

double PostgresCursor::f64(int col) const { return std::strtod(PQgetvalue(result_.get(), row_, col), nullptr); }

std::string PostgresCursor::text(int col) const {
    return std::string(PQgetvalue(result_.get(), row_, col), static_cast<std::size_t>(PQgetlength(result_.get(), row_, col)));
}

std::string PostgresCursor::blob(int col) const {
    std::size_t n = 0;
    // Results are asked for in text format, so a blob bound as raw bytes comes back escaped. libpq
    // allocates the decoded copy, hence PQfreemem.
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row_, col)), &n);
    if (!raw) throw DbError("bytea");
    std::string out(reinterpret_cast<const char*>(raw), n);
    PQfreemem(raw);
    return out;
}

void PostgresCursor::reset() {
    result_.reset();
    row_ = -1;
    params_.clear();
}

PostgresDatabase::PostgresDatabase(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (!conn_) throw DbError("PostgreSQL: out of memory");
    // The error names the server, never the password of the URL.
    if (PQstatus(conn_.get()) != CONNECTION_OK) throw DbError(std::string("PostgreSQL: ") + PQerrorMessage(conn_.get()));
    PQsetNoticeProcessor(conn_.get(), quiet, nullptr);
    exec("SET client_min_messages = warning; SET TIME ZONE 'UTC'");
}

PgResult PostgresDatabase::check(PgResult r) {
    ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
        const char* n = PQcmdTuples(r.get());
        changes_ = *n ? std::atoi(n) : 0;
        return r;
    }
    // Copied before PQreset, which would replace the connection's error text. The failed statement
    // is not retried: the caller gets the exception even when the reset succeeds.
    std::string msg = r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_.get());
    if (PQstatus(conn_.get()) == CONNECTION_BAD) {
        PQreset(conn_.get());  // the next request finds a fresh connection, without the old one's statements
        prepared_.clear();
    }
    throw DbError("PostgreSQL: " + msg);
}

void PostgresDatabase::exec(const std::string& sql) {
    PgResult r(PQexec(conn_.get(), sql.c_str()));
    // Several statements give the last one's result; an error stops at the failing one.
    check(std::move(r));
}

PgResult PostgresDatabase::run(const std::string& sql, const std::vector<const char*>& values,
                               const std::vector<int>& lengths, const std::vector<unsigned>& types,
                               const std::vector<int>& formats) {
    const std::string& name = prepared(sql, types);
    return check(PgResult(PQexecPrepared(conn_.get(), name.c_str(), static_cast<int>(values.size()), values.data(),
                                         lengths.data(), formats.data(), 0)));
}

const std::string& PostgresDatabase::prepared(const std::string& sql, const std::vector<unsigned>& types) {
    std::string key(reinterpret_cast<const char*>(types.data()), types.size() * sizeof(unsigned));
    key.push_back('\0');
    key += sql;
    auto it = prepared_.find(key);
    if (it != prepared_.end()) return it->second;
    // Entries are only added, or cleared all at once, so size + 1 is a number not in use: after r1
    // and r2 comes r3.
    std::string name = "r" + std::to_string(prepared_.size() + 1);
    // A failed PQprepare creates nothing, so its name is free for the next attempt.
    check(PgResult(PQprepare(conn_.get(), name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data())));
    return prepared_.emplace(std::move(key), std::move(name)).first->second;
}

// lastval() is the last sequence value drawn in this session, so ask right after the insert and on
// the same connection.
std::int64_t PostgresDatabase::last_id() {
    auto s = prepare("SELECT lastval()");
    if (!s.step()) throw DbError("lastval");
    return s.i64(0);
}

// Needs an open transaction: outside one, the lock ends with this very statement.
void PostgresDatabase::lock_account(std::int64_t account_id) {
    // Released by COMMIT or ROLLBACK.
    prepare("SELECT pg_advisory_xact_lock(?)").bind(account_id).run();
}

Cursor& PostgresDatabase::cursor(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<PostgresCursor>(*this, postgres_parameters(sql))).first;
    return *it->second;
}

}  // namespace reveri
