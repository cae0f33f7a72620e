#include "server_process.hpp"

#include "postgres_cluster.hpp"
#include "util.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace reveri::test {

using nlohmann::json;

namespace {

std::vector<std::string> child_env() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TZ=", 0) != 0) env.emplace_back(*e);
    env.emplace_back("TZ=UTC");  // days and nights of the tests are UTC
    return env;
}

pid_t spawn(const std::vector<std::string>& args, int out_fd, int err_fd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto env = child_env();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

}  // namespace

ServerProcess::ServerProcess(json config, bool test_clock, std::string database,
                             std::function<void(const std::string&)> while_starting)
    : database_(std::move(database)) {
    char tmpl[] = "/tmp/reveri-server-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    data_dir_ = tmpl;
    std::ofstream(data_dir_ + "/config.json") << config.dump();

    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {REVERI_SERVER_BIN, "serve",  "--listen", "127.0.0.1:0",
                                     "--data",          data_dir_, "--config", data_dir_ + "/config.json"};
    if (test_clock) args.push_back("--test-clock");
    if (database_.empty() && testing_postgres()) {
        database_ = create_database();
        own_database_ = true;
    }
    if (!database_.empty()) args.insert(args.end(), {"--database", database_});
    pid_ = spawn(args, -1, err[1]);
    close(err[1]);

    // Read standard error until the server says where it listens.
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{err[0], POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) continue;
        char buf[4096];
        ssize_t n = read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        if (while_starting) while_starting(seen);
        // http or https
        const std::string address = "://127.0.0.1:";
        auto at = seen.find("listening on http");
        if (at != std::string::npos) at = seen.find(address, at);
        if (at != std::string::npos) {
            auto end = seen.find('\n', at);
            if (end != std::string::npos) port_ = std::stoi(seen.substr(at + address.size(), end - at - address.size()));
        }
    }
    int fd = err[0];
    // Keep draining the log so that the server never blocks on a full pipe; error
    // lines are kept (the first 64 KiB) for the failure messages of the tests.
    drain_ = std::thread([this, fd, pending = seen.substr(std::min(seen.size(), seen.rfind('\n') + 1))]() mutable {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                std::string line = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                if (line.find("\"level\":\"error\"") == std::string::npos) continue;
                std::lock_guard lock(log_mutex_);
                if (errors_.size() < 65536) errors_ += line;
            }
        }
        close(fd);
    });
    if (port_ == 0) {
        // Ended here, so that the test fails with what the server said instead of aborting.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        drain_.join();
        if (own_database_) drop_database(database_);
        std::error_code ec;
        std::filesystem::remove_all(data_dir_, ec);
        throw std::runtime_error("server did not start: " + seen);
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (drain_.joinable()) drain_.join();
    if (own_database_) {
        try {
            drop_database(database_);
        } catch (const std::exception&) {
            // The cluster goes with the tests anyway.
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
}

void ServerProcess::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

int ServerProcess::cli(const std::vector<std::string>& args, std::string* out) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> full = {REVERI_SERVER_BIN};
    full.insert(full.end(), args.begin(), args.end());
    full.push_back("--data");
    full.push_back(data_dir_);
    if (!database_.empty()) full.insert(full.end(), {"--database", database_});
    pid_t pid = spawn(full, p[1], -1);
    close(p[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServerProcess::pair_code(const std::string& account) {
    std::string out;
    if (cli({"pair-code", "--account", account}, &out) != 0) throw std::runtime_error("pair-code failed");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string ServerProcess::pair(const std::string& account, const std::string& device) {
    Resp r = call("POST", "/api/v1/pairing/exchange", {{"code", pair_code(account)}, {"device", {{"name", device}}}});
    if (r.status != 201) throw std::runtime_error("pairing failed: " + r.raw);
    return r.body["data"]["token"].get<std::string>();
}

Resp ServerProcess::call(const std::string& method, const std::string& path, const json& body, const std::string& token) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60);
    httplib::Headers headers = {{"Accept", "application/json"}};
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    std::string payload = body.is_null() ? "" : body.dump();
    httplib::Result res{nullptr, httplib::Error::Unknown};
    if (method == "GET") res = client.Get(path, headers);
    else if (method == "DELETE") res = body.is_null() ? client.Delete(path, headers) : client.Delete(path, headers, payload, "application/json");
    else if (method == "POST") res = body.is_null() ? client.Post(path, headers) : client.Post(path, headers, payload, "application/json");
    else if (method == "PATCH") res = client.Patch(path, headers, payload, "application/json");
    if (!res) throw std::runtime_error("request failed: " + method + " " + path);
    Resp r;
    r.status = res->status;
    r.raw = res->body;
    r.content_type = res->get_header_value("Content-Type");
    r.retry_after = res->get_header_value("Retry-After");
    r.body = json::parse(res->body, nullptr, false);
    if (r.body.is_discarded()) r.body = nullptr;
    return r;
}

std::string ServerProcess::errors() const {
    std::lock_guard lock(log_mutex_);
    return errors_;
}

void ServerProcess::set_clock(const std::string& iso) {
    if (call("POST", "/test/clock", {{"set", iso}}).status != 200) throw std::runtime_error("clock");
}

void ServerProcess::advance(long long seconds) {
    if (call("POST", "/test/clock", {{"advance_seconds", seconds}}).status != 200) throw std::runtime_error("clock");
}

json wait_reply(ServerProcess& s, const std::string& token, const std::string& uuid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        Resp r = s.call("GET", "/api/v1/messages/" + uuid, nullptr, token);
        if (r.status != 200) return r.body;
        if (r.body["data"]["status"] != "processing" || std::chrono::steady_clock::now() > deadline) return r.body["data"];
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // poll interval
    }
}

std::string fresh_uuid() { return reveri::new_uuid(); }

}  // namespace reveri::test
