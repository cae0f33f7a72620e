#include "postgres_database.hpp"

#include "sql_dialect.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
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

PostgresDatabase::PostgresDatabase(const std::string& url, const DatabaseLimits& limits) {
    // Keywords before the URL are defaults: a connect_timeout in the URL wins.
    std::string timeout = std::to_string(std::max<long long>(1, limits.connect.count()));
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), url.c_str(), nullptr};
    conn_.reset(PQconnectdbParams(keys, values, 1));
    if (!conn_) throw DbError("PostgreSQL: out of memory", DbFault::unavailable);
    // The error names the server, never the password of the URL. Whatever the cause (down,
    // starting, too many clients, refused), the server may be reached later.
    if (PQstatus(conn_.get()) != CONNECTION_OK)
        throw DbError(std::string("PostgreSQL: ") + PQerrorMessage(conn_.get()), DbFault::unavailable);
    PQsetNoticeProcessor(conn_.get(), quiet, nullptr);
    // Sending never blocks either: a frozen server cannot hold a statement's whole text.
    if (PQsetnonblocking(conn_.get(), 1) != 0) throw DbError("PostgreSQL: non-blocking mode refused", DbFault::unavailable);
    time_limit_ = limits.statement;
    exec("SET client_min_messages = warning; SET TIME ZONE 'UTC'; SET statement_timeout = " +
         std::to_string(std::max<long long>(0, time_limit_.count())));
}

namespace {

DbFault fault_of(std::string_view state) {
    if (state == "53100") return DbFault::full;  // disk_full
    // Connection lost, resources short (too many clients, memory), an administrator's stop
    // or the statement time limit, the server's own I/O, and what ends only this try.
    if (state.starts_with("08") || state.starts_with("53") || state.starts_with("57") || state.starts_with("58") ||
        state == "40001" || state == "40P01" || state == "55P03")
        return DbFault::unavailable;
    return DbFault::other;
}

}  // namespace

void PostgresDatabase::fail(const PGresult* r) {
    std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_.get());
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    bool lost = PQstatus(conn_.get()) == CONNECTION_BAD;
    // The session ends after these (a stop, a crash, a lost connection); without a result,
    // libpq itself failed halfway through and the connection's state is unknown.
    if (!r || lost || (state && (std::string_view(state).starts_with("08") || std::string_view(state).starts_with("57P"))))
        broken_ = true;
    DbFault f = state ? fault_of(state) : lost ? DbFault::unavailable : DbFault::other;
    throw DbError("PostgreSQL: " + msg, f);
}

void PostgresDatabase::await(std::chrono::steady_clock::time_point deadline) {
    PGconn* c = conn_.get();
    for (;;) {
        int flushed = PQflush(c);
        if (flushed < 0) fail(nullptr);
        if (flushed == 0 && !PQisBusy(c)) return;
        int wait_ms = -1;
        if (time_limit_.count() > 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                broken_ = true;
                throw DbError("PostgreSQL: no answer within the time limit", DbFault::unavailable);
            }
            wait_ms = static_cast<int>(std::min<long long>(left, 60000));
        }
        pollfd p{PQsocket(c), static_cast<short>(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
        int n = poll(&p, 1, wait_ms);
        if (n < 0 && errno != EINTR) {
            broken_ = true;
            throw DbError("PostgreSQL: poll failed", DbFault::unavailable);
        }
        if (n > 0 && (p.revents & (POLLIN | POLLERR | POLLHUP)) && !PQconsumeInput(c)) fail(nullptr);
    }
}

PgResult PostgresDatabase::results() {
    // The server ends the statement at the time limit; this waits a little longer for it to say so.
    auto deadline = std::chrono::steady_clock::now() + time_limit_ + std::chrono::seconds(1);
    PgResult last, error;
    for (;;) {
        await(deadline);
        PgResult r(PQgetResult(conn_.get()));
        if (!r) break;
        ExecStatusType st = PQresultStatus(r.get());
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) last = std::move(r);
        else if (!error) error = std::move(r);
    }
    if (error || !last) fail(error.get());
    const char* n = PQcmdTuples(last.get());
    changes_ = *n ? std::atoi(n) : 0;
    return last;
}

void PostgresDatabase::exec(const std::string& sql) {
    if (broken_) throw DbError("PostgreSQL: connection lost", DbFault::unavailable);
    // Several statements give the last one's result; an error stops at the failing one.
    if (!PQsendQuery(conn_.get(), sql.c_str())) fail(nullptr);
    results();
}

PgResult PostgresDatabase::run(const std::string& sql, const std::vector<const char*>& values,
                               const std::vector<int>& lengths, const std::vector<unsigned>& types,
                               const std::vector<int>& formats) {
    if (broken_) throw DbError("PostgreSQL: connection lost", DbFault::unavailable);
    const std::string& name = prepared(sql, types);
    if (!PQsendQueryPrepared(conn_.get(), name.c_str(), static_cast<int>(values.size()), values.data(), lengths.data(),
                             formats.data(), 0))
        fail(nullptr);
    return results();
}

bool PostgresDatabase::reusable() {
    return !broken_ && PQstatus(conn_.get()) == CONNECTION_OK && PQtransactionStatus(conn_.get()) == PQTRANS_IDLE;
}

bool PostgresDatabase::stale() {
    if (!reusable()) return true;
    // An idle connection has nothing to read, unless the server ended it meanwhile
    // (a restart, an administrator) and said so or closed the socket.
    pollfd p{PQsocket(conn_.get()), POLLIN, 0};
    return poll(&p, 1, 0) != 0;
}

void PostgresDatabase::set_time_limit(std::chrono::milliseconds limit) {
    if (limit == time_limit_) return;
    exec("SET statement_timeout = " + std::to_string(std::max<long long>(0, limit.count())));
    time_limit_ = limit;
}

const std::string& PostgresDatabase::prepared(const std::string& sql, const std::vector<unsigned>& types) {
    std::string key(reinterpret_cast<const char*>(types.data()), types.size() * sizeof(unsigned));
    key.push_back('\0');
    key += sql;
    auto it = prepared_.find(key);
    if (it != prepared_.end()) return it->second;
    std::string name = "r" + std::to_string(prepared_.size() + 1);
    // A failed prepare creates nothing, so its name is free for the next attempt.
    if (!PQsendPrepare(conn_.get(), name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data())) fail(nullptr);
    results();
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
