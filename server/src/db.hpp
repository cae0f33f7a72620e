// The server's storage, engine-neutral: a connection runs SQL written in the
// dialect SQLite and PostgreSQL share (`?` parameters, ON CONFLICT, RETURNING),
// values always bound, never spliced into SQL. Each thread has its own handle;
// the handles of a process share a bounded pool of the engine's connections,
// one lent to a handle only while one of its statements or transactions runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace reveri {

// What a failure says about the database: `unavailable` passes (the server is down,
// restarting or frozen, a lock or a time limit ran out) and `full` lasts until space is
// freed; both are worth trying again later. `other` is a mistake in the request or the code.
enum class DbFault { other, unavailable, full };

struct DbError : std::runtime_error {
    explicit DbError(const std::string& what, DbFault f = DbFault::other) : std::runtime_error(what), fault(f) {}
    DbFault fault;
};

// How many connections a process opens to one database and how long they may take.
struct DatabaseLimits {
    int connections = 40;                     // beyond, a statement waits for a connection to be given back
    std::chrono::milliseconds statement{0};  // each statement, and the wait for a connection; 0: none
    std::chrono::seconds connect{5};          // opening a PostgreSQL connection
};

// For the connections lent from now on (the server sets them from its configuration).
void set_database_limits(const DatabaseLimits& limits);
DatabaseLimits database_limits();

// Binary data to bind as a BLOB (bytea on PostgreSQL).
struct Blob {
    std::string bytes;
};

enum class Engine { sqlite, postgresql };

// One prepared statement inside an engine; columns are numbered from 0,
// parameters from 1.
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual void bind_int(int i, std::int64_t v) = 0;
    virtual void bind_double(int i, double v) = 0;
    virtual void bind_text(int i, const std::string& v) = 0;
    virtual void bind_blob(int i, const std::string& v) = 0;
    virtual void bind_null(int i) = 0;
    virtual bool step() = 0;  // true when a row is available
    virtual std::int64_t i64(int col) const = 0;
    virtual double f64(int col) const = 0;
    virtual bool null(int col) const = 0;
    virtual std::string text(int col) const = 0;
    virtual std::string blob(int col) const = 0;
    virtual void reset() = 0;  // ends the statement and forgets its parameters
};

// A cached statement in use; resets itself when done.
class Stmt {
public:
    explicit Stmt(Cursor& c) : c_(c) {}
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { c_.reset(); }

    template <typename... Args>
    Stmt& bind(const Args&... args) {
        int i = 1;
        (bind_one(i++, args), ...);
        return *this;
    }

    bool step() { return c_.step(); }
    void run() {
        while (step()) {
        }
    }
    std::int64_t i64(int col) const { return c_.i64(col); }
    int i32(int col) const { return static_cast<int>(c_.i64(col)); }
    double f64(int col) const { return c_.f64(col); }
    bool null(int col) const { return c_.null(col); }
    std::string text(int col) const { return c_.text(col); }
    std::optional<std::string> opt_text(int col) const {
        if (null(col)) return std::nullopt;
        return text(col);
    }
    std::string blob(int col) const { return c_.blob(col); }

private:
    void bind_one(int i, std::int64_t v) { c_.bind_int(i, v); }
    void bind_one(int i, int v) { c_.bind_int(i, v); }
    void bind_one(int i, long long v) { c_.bind_int(i, static_cast<std::int64_t>(v)); }
    void bind_one(int i, bool v) { c_.bind_int(i, v ? 1 : 0); }
    void bind_one(int i, double v) { c_.bind_double(i, v); }
    void bind_one(int i, const std::string& v) { c_.bind_text(i, v); }
    void bind_one(int i, const char* v) { c_.bind_text(i, v); }
    void bind_one(int i, std::nullptr_t) { c_.bind_null(i); }
    void bind_one(int i, const std::optional<std::string>& v) {
        if (v) c_.bind_text(i, *v);
        else c_.bind_null(i);
    }
    void bind_one(int i, const std::optional<std::int64_t>& v) {
        if (v) c_.bind_int(i, *v);
        else c_.bind_null(i);
    }
    void bind_one(int i, const Blob& v) { c_.bind_blob(i, v.bytes); }

    Cursor& c_;
};

class Database {
public:
    virtual ~Database() = default;
    virtual Engine engine() const = 0;
    // Statements without parameters, one or several.
    virtual void exec(const std::string& sql) = 0;
    Stmt prepare(const std::string& sql) { return Stmt(cursor(sql)); }
    // The id given to the row the last INSERT of this connection stored.
    virtual std::int64_t last_id() = 0;
    // Rows changed by the last statement of this connection.
    virtual int changes() const = 0;

    // A transaction that takes the right to write at once (SQLite: BEGIN IMMEDIATE).
    virtual void begin() = 0;
    virtual void commit() { exec("COMMIT"); }
    virtual void rollback() { exec("ROLLBACK"); }
    // Inside a transaction: waits for the account's other transactions to end
    // and keeps them waiting until this one ends.
    virtual void lock_account(std::int64_t account_id) = 0;

    // For the pool, on an engine's connection. Outside any statement and transaction,
    // fit to be lent again (it did not fail beyond repair, nothing is left open)...
    virtual bool reusable() { return true; }
    // ... and, before being lent, not closed by the server while it waited.
    virtual bool stale() { return false; }
    virtual void set_time_limit(std::chrono::milliseconds) {}

protected:
    friend class PooledDatabase;
    virtual Cursor& cursor(const std::string& sql) = 0;
};

// A handle on "postgresql://…" (or "postgres://…"), or else on the SQLite file at that path,
// drawing on the process's pool for that database; for one thread at a time. Opening it
// connects to nothing: the first statement does.
std::unique_ptr<Database> open_database(const std::string& where);
// One connection of the engine, outside any pool.
std::unique_ptr<Database> connect_database(const std::string& where, const DatabaseLimits& limits);

// begin() … COMMIT, rolled back when left without commit(). The account form is
// for rules kept per account (needs, pantry, rewards, challenges, throttles,
// settings): its transactions of one account run one after the other.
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
