// Loopback benchmark of reveri-server: concurrent clients (50 by default)
// doing the chat cycle (post a message, poll its reply) and needs/progress
// reads. A 503 is waited out as its Retry-After says and counted as "busy";
// errors are requests that got no answer or another status in the end.
// Prints figures only; it never fails on time.
//
//   reveri-server-bench [--server PATH] [--clients N] [--cycles N] [--reads N] [--database URL]
// --database: a PostgreSQL URL (an empty database) instead of an SQLite file in a temporary folder.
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
    int errors = 0;
    int busy = 0;
    void add(double v) {
        std::lock_guard l(m);
        ms.push_back(v);
    }
    void error() {
        std::lock_guard l(m);
        ++errors;
    }
    void was_busy() {
        std::lock_guard l(m);
        ++busy;
    }
};

// Sends again after a 503 as a client would, within a bounded number of tries.
template <typename Send>
httplib::Result patiently(Stats& stats, Send send) {
    for (int attempt = 0;; ++attempt) {
        httplib::Result r = send();
        if (!r || r->status != 503 || attempt == 20) return r;
        stats.was_busy();
        int wait_s = std::clamp(std::atoi(r->get_header_value("Retry-After").c_str()), 1, 5);
        std::this_thread::sleep_for(std::chrono::seconds(wait_s));
    }
}

void report(const char* name, Stats& s, double seconds) {
    std::sort(s.ms.begin(), s.ms.end());
    auto pct = [&](double p) { return s.ms.empty() ? 0.0 : s.ms[std::min(s.ms.size() - 1, static_cast<size_t>(p * s.ms.size()))]; };
    std::printf("%-28s n=%-6zu errors=%-3d busy=%-4d p50=%7.2f ms  p99=%7.2f ms  max=%7.2f ms  throughput=%8.1f /s\n", name,
                s.ms.size(), s.errors, s.busy, pct(0.50), pct(0.99), s.ms.empty() ? 0.0 : s.ms.back(), s.ms.size() / seconds);
}

double since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    std::string server = REVERI_SERVER_BIN;
    int clients = 50, cycles = 20, reads = 100;
    std::vector<std::string> database;  // the server's --database, when given
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--server") server = argv[i + 1];
        else if (a == "--clients") clients = std::stoi(argv[i + 1]);
        else if (a == "--cycles") cycles = std::stoi(argv[i + 1]);
        else if (a == "--reads") reads = std::stoi(argv[i + 1]);
        else if (a == "--database") database = {"--database", argv[i + 1]};
    }
    char tmpl[] = "/tmp/reveri-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string data = tmpl;

    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return 1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> args = {server, "--listen", "127.0.0.1:0", "--data", data};
    args.insert(args.end(), database.begin(), database.end());
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, av[0], &fa, nullptr, av.data(), environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&fa);
    close(err[1]);
    int port = 0;
    std::string seen;
    while (port == 0) {
        char buf[4096];
        ssize_t n = read(err[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
        auto at = seen.find("listening on http://127.0.0.1:");
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos) port = std::stoi(seen.substr(at + 30));
    }
    int errfd = err[0];
    std::thread drain([errfd] {
        char buf[4096];
        while (read(errfd, buf, sizeof buf) > 0) {
        }
    });
    if (port == 0) {
        std::cerr << "server did not start\n";
        return 1;
    }

    // One account and device per client.
    std::vector<std::string> tokens;
    for (int i = 0; i < clients; ++i) {
        std::vector<std::string> cmd = {server, "pair-code", "--account", "bench" + std::to_string(i), "--data", data};
        cmd.insert(cmd.end(), database.begin(), database.end());
        std::string code = run(cmd);
        httplib::Client c("127.0.0.1", port);
        Stats pairing;
        auto r = patiently(pairing, [&] {
            return c.Post("/api/v1/pairing/exchange", json{{"code", code}, {"device", {{"name", "bench"}}}}.dump(), "application/json");
        });
        if (!r || r->status != 201) {
            std::cerr << "pairing failed\n";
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
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            httplib::Headers h = {{"Authorization", "Bearer " + tokens[i]}};
            auto conv = patiently(chat, [&] {
                return c.Post("/api/v1/conversations", h, R"({"title":null,"appearance":"didi"})", "application/json");
            });
            if (!conv || conv->status != 201) {
                std::cerr << "conversation: " << (conv ? std::to_string(conv->status) : httplib::to_string(conv.error())) << "\n";
                chat.error();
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
                    chat.error();
                    continue;
                }
                json m = json::parse(r->body)["data"]["assistant_message"];
                while (m["status"] == "processing") {
                    auto g = patiently(chat, [&] { return c.Get("/api/v1/messages/" + m["uuid"].get<std::string>(), h); });
                    if (!g || g->status != 200) break;
                    m = json::parse(g->body)["data"];
                }
                if (m["status"] == "completed") chat.add(since(t0));
                else chat.error();
            }
        });
    }
    for (auto& t : threads) t.join();
    double chat_s = since(chat_start) / 1000.0;
    threads.clear();

    auto read_start = Clock::now();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            httplib::Headers h = {{"Authorization", "Bearer " + tokens[i]}};
            for (int k = 0; k < reads; ++k) {
                auto t0 = Clock::now();
                auto r = patiently(reads_stats, [&] { return c.Get(k % 2 ? "/api/v1/companion/progress" : "/api/v1/companion/needs", h); });
                if (r && r->status == 200) reads_stats.add(since(t0));
                else reads_stats.error();
            }
        });
    }
    for (auto& t : threads) t.join();
    double read_s = since(read_start) / 1000.0;

    std::printf("reveri-server on 127.0.0.1, %d concurrent clients, rule-based assistant\n", clients);
    report("chat cycle (post + poll)", chat, chat_s);
    report("needs/progress read", reads_stats, read_s);

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    drain.join();
    close(errfd);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    return 0;
}
