// Command line of reveri-server.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reveri {

struct Options {
    std::string command = "serve";  // serve, pair-code, devices, revoke-device, account
    std::optional<std::string> listen;  // HOST:PORT
    std::optional<std::string> data_dir;
    std::optional<std::string> database;  // a PostgreSQL URL or an SQLite file; default: reveri.db in the data folder
    std::optional<std::string> config_file;
    std::optional<std::string> tls_cert, tls_key;
    bool test_clock = false;
    std::string account = "default";
    std::optional<std::string> companion;     // account: companion name
    std::optional<std::string> level;         // account: settings level
    std::vector<std::string> grant;           // account: exclusive appearances granted
    std::string device;                       // revoke-device: device uuid
};

struct ParseResult {
    std::optional<Options> options;
    std::string error;  // set when options is empty
};
ParseResult parse_args(const std::vector<std::string>& args);

struct HostPort {
    std::string host;
    int port;
};
std::optional<HostPort> parse_listen(const std::string& text);

std::string usage();

}  // namespace reveri
