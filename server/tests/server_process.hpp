// Starts the real reveri-server on 127.0.0.1 with a free port and a private
// data folder (and a database of its own when the tests run on PostgreSQL),
// and talks to it over HTTP.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reveri::test {

struct Resp {
    int status = 0;
    nlohmann::json body;  // null when the body is not JSON
    std::string raw;
    std::string content_type;
    std::string retry_after;  // the Retry-After header, empty when absent
};

class ServerProcess {
public:
    // config: the JSON configuration written for this server. database: a PostgreSQL
    // URL shared with other servers (kept when this one ends); by default a database of its own.
    // while_starting: shown what the server writes before it listens, as it comes.
    explicit ServerProcess(nlohmann::json config = nlohmann::json::object(), bool test_clock = true,
                           std::string database = "", std::function<void(const std::string&)> while_starting = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    int pid() const { return pid_; }
    // Ends the server at once (SIGKILL): no clean stop, as when its machine fails.
    void kill_now();
    const std::string& data_dir() const { return data_dir_; }

    // Runs the reveri-server command line against this server's data folder.
    int cli(const std::vector<std::string>& args, std::string* out = nullptr);
    std::string pair_code(const std::string& account = "default");
    // Pairs a new device and gives its token.
    std::string pair(const std::string& account = "default", const std::string& device = "Poste de test");

    Resp call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr,
              const std::string& token = "");
    void set_clock(const std::string& iso);
    void advance(long long seconds);
    // The server's error lines so far (its log's "error" level), to show why a request failed.
    std::string errors() const;

private:
    std::string data_dir_;
    std::string database_;  // a PostgreSQL URL when the tests run on PostgreSQL
    bool own_database_ = false;
    int pid_ = -1;
    int port_ = 0;
    std::thread drain_;
    mutable std::mutex log_mutex_;
    std::string errors_;
};

// Waits until the assistant message leaves "processing" (generous deadline).
nlohmann::json wait_reply(ServerProcess& s, const std::string& token, const std::string& message_uuid);
std::string fresh_uuid();

}  // namespace reveri::test
