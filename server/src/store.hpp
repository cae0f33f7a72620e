// The server's records: schema, accounts, devices, pairing, companion life.
// Each thread works on its own connection (WAL: readers never wait for the
// writer); rules that read then write run inside a Transaction.
#pragma once

#include "db.hpp"
#include "logic.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace reveri {

struct Account {
    std::int64_t id = 0;
    std::string uuid, name, companion_name, appearance, settings_level;
    std::optional<std::string> settings;  // JSON object text, once customised
};

struct DeviceInfo {
    std::string name, platform, platform_version, architecture, app_version;
};

struct Device {
    std::int64_t id = 0;
    std::string uuid, name;
    Seconds created_at = 0;
    std::optional<Seconds> revoked_at;
};

struct Paired {
    std::string token;  // shown once, stored only as a hash
    Device device;
    Account account;
};

struct Auth {
    enum class Result { ok, unknown, revoked } result = Result::unknown;
    Account account;
    Device device;
};

class Store {
public:
    // database: a PostgreSQL URL or an SQLite file; brings its schema to this version.
    explicit Store(const std::string& database);
    // The calling thread's connection, opened on first use and closed with the store.
    Database& db();

    Account ensure_account(const std::string& name, const std::string& default_companion, Seconds now);
    std::optional<Account> account_by_id(std::int64_t id);
    std::optional<Account> account_by_name(const std::string& name);

    std::string create_pairing_code(std::int64_t account_id, Seconds now, Seconds ttl);
    // Nothing when the code is malformed, unknown, used or expired.
    std::optional<Paired> exchange_pairing_code(std::string_view code, const DeviceInfo& device, Seconds now);
    Auth authenticate(std::string_view token);
    bool revoke_device(const std::string& uuid, Seconds now);
    std::vector<Device> devices(std::int64_t account_id);

    LifeState load_life(std::int64_t account_id, Seconds now, const LifeConfig& cfg);
    void save_life(std::int64_t account_id, const LifeState& s);

private:
    void migrate();
    Account read_account(Stmt& s, int from = 0);  // the account's columns from column `from`

    std::string database_;
    std::uint64_t serial_;  // tells stores apart in the threads' connection maps
    std::mutex connections_mutex_;
    std::vector<std::shared_ptr<Database>> connections_;
};

}  // namespace reveri
