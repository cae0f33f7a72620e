#include "db.hpp"

#include "postgres_database.hpp"
#include "sql_dialect.hpp"
#include "sqlite_database.hpp"

namespace reveri {

std::unique_ptr<Database> open_database(const std::string& where) {
    if (is_postgres_url(where)) return std::make_unique<PostgresDatabase>(where);
    return std::make_unique<SqliteDatabase>(where);
}

Transaction::Transaction(Database& db) : db_(db) { db_.begin(); }

Transaction::Transaction(Database& db, std::int64_t account_id) : Transaction(db) { db_.lock_account(account_id); }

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
