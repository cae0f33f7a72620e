// Loopback benchmark of reveri-server: concurrent clients (50 by default)
// doing the chat cycle (post a message, poll its reply) and needs/progress
// reads. A 503 is waited out as its Retry-After says, as the companion does,
// and counted as a retry, not an error: errors are requests that got no answer
// (connection refused, reset, timed out) or another status in the end; their
// kinds are printed. Prints figures only; it never fails on time.
//
//   reveri-server-bench [--server PATH] [--clients N] [--cycles N] [--reads N]
//                       [--database URL] [--instances N]
// --database: a PostgreSQL URL (an empty database) instead of an SQLite file in a temporary folder.
// --instances: servers started on that one database; client i talks to server i mod N.
#include "families.hpp"
#include "growth.hpp"
#include "util.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

std::string run(const std::vector<std::string>& args) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(p[0]);
    waitpid(pid, nullptr, 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

struct Stats {
    std::mutex m;
    std::vector<double> ms;
    std::map<std::string, int> errors;  // kind → count
    int retries = 0;
    void add(double v) {
        std::lock_guard l(m);
        ms.push_back(v);
    }
    void error(const std::string& kind) {
        std::lock_guard l(m);
        ++errors[kind];
    }
    void error(const httplib::Result& r) { error(r ? "status " + std::to_string(r->status) : httplib::to_string(r.error())); }
    void retried() {
        std::lock_guard l(m);
        ++retries;
    }
    int error_count() {
        int n = 0;
        for (const auto& [kind, count] : errors) n += count;
        return n;
    }
};

// Sends again after a 503 once its Retry-After has passed, as the companion does;
// gives up only when a request has been refused for two minutes.
template <typename Send>
httplib::Result patiently(Stats& stats, Send send) {
    auto give_up = Clock::now() + std::chrono::minutes(2);
    for (;;) {
        httplib::Result r = send();
        if (!r || r->status != 503 || Clock::now() > give_up) return r;
        stats.retried();
        int wait_s = std::clamp(std::atoi(r->get_header_value("Retry-After").c_str()), 1, 30);
        std::this_thread::sleep_for(std::chrono::seconds(wait_s));
    }
}

void report(const char* name, Stats& s, double seconds) {
    std::sort(s.ms.begin(), s.ms.end());
    auto pct = [&](double p) { return s.ms.empty() ? 0.0 : s.ms[std::min(s.ms.size() - 1, static_cast<size_t>(p * s.ms.size()))]; };
    std::printf("%-28s n=%-6zu errors=%-4d retries=%-5d p50=%7.2f ms  p99=%7.2f ms  max=%8.2f ms  throughput=%8.1f /s\n",
                name, s.ms.size(), s.error_count(), s.retries, pct(0.50), pct(0.99), s.ms.empty() ? 0.0 : s.ms.back(),
                s.ms.size() / seconds);
    for (const auto& [kind, count] : s.errors) std::printf("    %-24s %d\n", kind.c_str(), count);
}

struct Instance {
    pid_t pid = -1;
    int port = 0;
    int errfd = -1;
    std::thread drain;  // reads the server's log so that it never blocks on a full pipe
};

// Starts a server on a free port and waits for the line that gives it.
bool start(Instance& in, const std::vector<std::string>& args) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> copy = args;
    std::vector<char*> av;
    for (auto& a : copy) av.push_back(a.data());
    av.push_back(nullptr);
    int rc = posix_spawn(&in.pid, av[0], &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(err[1]);
    if (rc != 0) {
        close(err[0]);
        return false;
    }
    std::string seen;
    while (in.port == 0) {
        char buf[4096];
        ssize_t n = read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
        auto at = seen.find("listening on http://127.0.0.1:");
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos) in.port = std::stoi(seen.substr(at + 30));
    }
    in.errfd = err[0];
    in.drain = std::thread([fd = in.errfd] {
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) {
        }
    });
    return in.port != 0;
}

void stop(Instance& in) {
    if (in.pid > 0) {
        kill(in.pid, SIGTERM);
        waitpid(in.pid, nullptr, 0);
    }
    if (in.drain.joinable()) in.drain.join();
    if (in.errfd >= 0) close(in.errfd);
}

// Waits as long as the companion's own requests do (10 s to connect, 150 s in all),
// without Nagle's algorithm, as libcurl sends.
void like_the_companion(httplib::Client& c) {
    c.set_tcp_nodelay(true);
    c.set_connection_timeout(std::chrono::seconds(10));
    c.set_read_timeout(std::chrono::seconds(150));
    c.set_write_timeout(std::chrono::seconds(150));
}

// A reply still being written is asked for again after this, as the companion does.
constexpr auto kReplyPoll = std::chrono::milliseconds(1200);

double since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--families") return bench::families_main(argc, argv, REVERI_SERVER_BIN);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--growth") return bench::growth_main(argc, argv, REVERI_SERVER_BIN);
    std::string server = REVERI_SERVER_BIN;
    int clients = 50, cycles = 20, reads = 100, instances = 1;
    std::vector<std::string> database;  // the server's --database, when given
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--server") server = argv[i + 1];
        else if (a == "--clients") clients = std::stoi(argv[i + 1]);
        else if (a == "--cycles") cycles = std::stoi(argv[i + 1]);
        else if (a == "--reads") reads = std::stoi(argv[i + 1]);
        else if (a == "--database") database = {"--database", argv[i + 1]};
        else if (a == "--instances") instances = std::stoi(argv[i + 1]);
    }
    char tmpl[] = "/tmp/reveri-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string data = tmpl;

    std::vector<std::string> args = {server, "--listen", "127.0.0.1:0", "--data", data};
    args.insert(args.end(), database.begin(), database.end());
    std::vector<Instance> servers(static_cast<std::size_t>(std::max(1, instances)));
    for (auto& in : servers) {
        if (!start(in, args)) {
            std::cerr << "server did not start\n";
            for (auto& each : servers) stop(each);
            return 1;
        }
    }
    auto port = [&](int client) { return servers[static_cast<std::size_t>(client) % servers.size()].port; };

    // One account and device per client.
    std::vector<std::string> tokens;
    for (int i = 0; i < clients; ++i) {
        std::vector<std::string> cmd = {server, "pair-code", "--account", "bench" + std::to_string(i), "--data", data};
        cmd.insert(cmd.end(), database.begin(), database.end());
        std::string code = run(cmd);
        httplib::Client c("127.0.0.1", port(i));
        like_the_companion(c);
        Stats pairing;
        auto r = patiently(pairing, [&] {
            return c.Post("/api/v1/pairing/exchange", json{{"code", code}, {"device", {{"name", "bench"}}}}.dump(), "application/json");
        });
        if (!r || r->status != 201) {
            std::cerr << "pairing failed\n";
            for (auto& in : servers) stop(in);
            return 1;
        }
        tokens.push_back(json::parse(r->body)["data"]["token"]);
    }

    const char* texts[] = {"bonjour !", "mets un minuteur de 10 minutes pour les pâtes", "je suis un peu triste aujourd'hui",
                           "retrouve ma facture d'électricité", "c'est quoi un trou noir ?", "merci, à plus tard"};
    Stats chat, reads_stats;
    auto chat_start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", port(i));
            like_the_companion(c);
            c.set_keep_alive(true);
            httplib::Headers h = {{"Authorization", "Bearer " + tokens[i]}};
            auto conv = patiently(chat, [&] {
                return c.Post("/api/v1/conversations", h, R"({"title":null,"appearance":"didi"})", "application/json");
            });
            if (!conv || conv->status != 201) {
                chat.error(conv);
                return;
            }
            std::string cu = json::parse(conv->body)["data"]["uuid"];
            for (int k = 0; k < cycles; ++k) {
                auto t0 = Clock::now();
                json body = {{"content", texts[k % 6]}, {"client_uuid", reveri::new_uuid()}, {"emotion", nullptr}, {"appearance", "didi"}};
                auto r = patiently(chat, [&] {
                    return c.Post("/api/v1/conversations/" + cu + "/messages", h, body.dump(), "application/json");
                });
                if (!r || r->status != 201) {
                    chat.error(r);
                    continue;
                }
                json m = json::parse(r->body)["data"]["assistant_message"];
                while (m["status"] == "processing") {
                    std::this_thread::sleep_for(kReplyPoll);
                    auto g = patiently(chat, [&] { return c.Get("/api/v1/messages/" + m["uuid"].get<std::string>(), h); });
                    if (!g || g->status != 200) {
                        chat.error(g);
                        break;
                    }
                    m = json::parse(g->body)["data"];
                }
                if (m["status"] == "completed") chat.add(since(t0));
                else if (m["status"] != "processing") chat.error("reply " + m["status"].dump());
            }
        });
    }
    for (auto& t : threads) t.join();
    double chat_s = since(chat_start) / 1000.0;
    threads.clear();

    auto read_start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", port(i));
            like_the_companion(c);
            c.set_keep_alive(true);
            httplib::Headers h = {{"Authorization", "Bearer " + tokens[i]}};
            for (int k = 0; k < reads; ++k) {
                auto t0 = Clock::now();
                auto r = patiently(reads_stats, [&] { return c.Get(k % 2 ? "/api/v1/companion/progress" : "/api/v1/companion/needs", h); });
                if (r && r->status == 200) reads_stats.add(since(t0));
                else reads_stats.error(r);
            }
        });
    }
    for (auto& t : threads) t.join();
    double read_s = since(read_start) / 1000.0;

    std::printf("reveri-server on 127.0.0.1 (%zu instance%s, %s), %d concurrent clients, rule-based assistant\n",
                servers.size(), servers.size() > 1 ? "s" : "", database.empty() ? "SQLite" : "PostgreSQL", clients);
    report("chat cycle (post + poll)", chat, chat_s);
    report("needs/progress read", reads_stats, read_s);

    for (auto& in : servers) stop(in);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    return 0;
}
