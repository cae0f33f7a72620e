#include "db.hpp"

#include "postgres_database.hpp"
#include "sql_dialect.hpp"
#include "sqlite_database.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace reveri {

namespace {

std::mutex limits_mutex;
DatabaseLimits current_limits;

// The connections of one database, shared by every handle on it in the process.
class ConnectionPool {
public:
    explicit ConnectionPool(std::string where) : where_(std::move(where)) {}

    // An idle connection that the server has not closed meanwhile, or a new one while
    // fewer than the limit are open; else waits for one, at most the statement limit.
    std::unique_ptr<Database> take() {
        DatabaseLimits limits = database_limits();
        auto deadline = std::chrono::steady_clock::now() + limits.statement;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!idle_.empty()) {
                std::unique_ptr<Database> c = std::move(idle_.back());
                idle_.pop_back();
                lock.unlock();
                if (!c->stale()) {
                    try {
                        c->set_time_limit(limits.statement);
                        return c;
                    } catch (const DbError&) {
                        // Gone meanwhile: as stale.
                    }
                }
                c.reset();  // closed outside the lock
                lock.lock();
                --open_;
                continue;
            }
            if (open_ < std::max(1, limits.connections)) {
                ++open_;
                lock.unlock();
                try {
                    return connect_database(where_, limits);
                } catch (...) {
                    lock.lock();
                    --open_;
                    freed_.notify_one();
                    throw;
                }
            }
            if (limits.statement.count() <= 0) {
                freed_.wait(lock);
            } else if (freed_.wait_until(lock, deadline) == std::cv_status::timeout) {
                throw DbError("every database connection stayed busy", DbFault::unavailable);
            }
        }
    }

    // A connection that failed beyond repair, or holds a transaction it could not end, is closed.
    void give_back(std::unique_ptr<Database> c) {
        bool keep = false;
        try {
            keep = c->reusable();
        } catch (const std::exception&) {
        }
        if (!keep) c.reset();
        std::lock_guard lock(mutex_);
        if (c) idle_.push_back(std::move(c));
        else --open_;
        freed_.notify_one();
    }

private:
    const std::string where_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Database>> idle_;  // the most recently used last
    int open_ = 0;
};

std::shared_ptr<ConnectionPool> pool_for(const std::string& where) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<ConnectionPool>> pools;
    std::lock_guard lock(mutex);
    std::erase_if(pools, [](const auto& kv) { return kv.second.expired(); });
    auto& slot = pools[where];
    auto pool = slot.lock();
    if (!pool) {
        pool = std::make_shared<ConnectionPool>(where);
        slot = pool;
    }
    return pool;
}

}  // namespace

void set_database_limits(const DatabaseLimits& limits) {
    std::lock_guard lock(limits_mutex);
    current_limits = limits;
}

DatabaseLimits database_limits() {
    std::lock_guard lock(limits_mutex);
    return current_limits;
}

class PooledDatabase;

// A statement of a handle: takes the handle's connection at its first use, lets it go at its end.
class PooledCursor final : public Cursor {
public:
    PooledCursor(PooledDatabase& db, std::string sql) : db_(db), sql_(std::move(sql)) {}
    void bind_int(int i, std::int64_t v) override { real().bind_int(i, v); }
    void bind_double(int i, double v) override { real().bind_double(i, v); }
    void bind_text(int i, const std::string& v) override { real().bind_text(i, v); }
    void bind_blob(int i, const std::string& v) override { real().bind_blob(i, v); }
    void bind_null(int i) override { real().bind_null(i); }
    bool step() override { return real().step(); }
    std::int64_t i64(int col) const override { return row().i64(col); }
    double f64(int col) const override { return row().f64(col); }
    bool null(int col) const override { return row().null(col); }
    std::string text(int col) const override { return row().text(col); }
    std::string blob(int col) const override { return row().blob(col); }
    void reset() override;

private:
    Cursor& real();
    const Cursor& row() const {
        if (!real_) throw DbError("no row read");
        return *real_;
    }

    PooledDatabase& db_;
    const std::string sql_;
    Cursor* real_ = nullptr;  // the statement on the connection held meanwhile
};

class PooledDatabase final : public Database {
public:
    PooledDatabase(std::shared_ptr<ConnectionPool> pool, Engine engine) : pool_(std::move(pool)), engine_(engine) {}
    ~PooledDatabase() override {
        cursors_.clear();
        if (held_) pool_->give_back(std::move(held_));
    }

    Engine engine() const override { return engine_; }

    void exec(const std::string& sql) override {
        Database& d = hold();
        try {
            d.exec(sql);
        } catch (...) {
            release_if_idle();
            throw;
        }
        release_if_idle();
    }

    // Only while the connection of the INSERT is still held: inside its transaction.
    std::int64_t last_id() override {
        if (!held_) throw DbError("last_id outside the transaction of the INSERT");
        return held_->last_id();
    }
    int changes() const override { return held_ ? held_->changes() : changes_; }

    void begin() override {
        Database& d = hold();
        try {
            d.begin();
        } catch (...) {
            release_if_idle();
            throw;
        }
        in_transaction_ = true;
    }
    // A failed COMMIT may leave the transaction open (SQLite): it stays held for the ROLLBACK.
    void commit() override {
        if (!held_) throw DbError("COMMIT outside a transaction");
        held_->commit();
        in_transaction_ = false;
        release_if_idle();
    }
    void rollback() override {
        in_transaction_ = false;
        if (!held_) return;
        try {
            held_->rollback();
        } catch (...) {
            release_if_idle();
            throw;
        }
        release_if_idle();
    }
    void lock_account(std::int64_t account_id) override {
        if (!held_ || !in_transaction_) throw DbError("lock_account outside a transaction");
        held_->lock_account(account_id);
    }

protected:
    Cursor& cursor(const std::string& sql) override {
        auto it = cursors_.find(sql);
        if (it == cursors_.end()) it = cursors_.emplace(sql, std::make_unique<PooledCursor>(*this, sql)).first;
        return *it->second;
    }

private:
    friend class PooledCursor;

    Database& hold() {
        if (!held_) held_ = pool_->take();
        return *held_;
    }
    Cursor& start(const std::string& sql) {
        Database& d = hold();
        try {
            Cursor& c = d.cursor(sql);
            ++active_;
            return c;
        } catch (...) {
            release_if_idle();
            throw;
        }
    }
    void finish() {
        --active_;
        release_if_idle();
    }
    void release_if_idle() {
        if (!held_ || in_transaction_ || active_ > 0) return;
        changes_ = held_->changes();
        pool_->give_back(std::move(held_));
    }

    std::shared_ptr<ConnectionPool> pool_;
    const Engine engine_;
    std::unique_ptr<Database> held_;
    int active_ = 0;  // statements started and not reset
    bool in_transaction_ = false;
    int changes_ = 0;  // the last statement's, once its connection is given back
    std::map<std::string, std::unique_ptr<PooledCursor>> cursors_;
};

Cursor& PooledCursor::real() {
    if (!real_) real_ = &db_.start(sql_);
    return *real_;
}

void PooledCursor::reset() {
    if (!real_) return;
    std::exchange(real_, nullptr)->reset();
    db_.finish();
}

std::unique_ptr<Database> open_database(const std::string& where) {
    return std::make_unique<PooledDatabase>(pool_for(where), is_postgres_url(where) ? Engine::postgresql : Engine::sqlite);
}

std::unique_ptr<Database> connect_database(const std::string& where, const DatabaseLimits& limits) {
    if (is_postgres_url(where)) return std::make_unique<PostgresDatabase>(where, limits);
    return std::make_unique<SqliteDatabase>(where, limits);
}

Transaction::Transaction(Database& db) : db_(db) { db_.begin(); }

Transaction::Transaction(Database& db, std::int64_t account_id) : Transaction(db) { db_.lock_account(account_id); }

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.rollback();
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    db_.commit();
    done_ = true;
}

}  // namespace reveri
