// The processes a benchmark starts (servers, a private PostgreSQL cluster,
// commands) on the cores it gives them, and what they cost.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using CpuSet = std::vector<int>;

CpuSet allowed_cpus();
std::string cpu_list(const CpuSet& cpus);  // "0-3,8"
bool pin_self(const CpuSet& cpus);

// Raises this process's file limit to at least `wanted` (its hard limit too,
// where it may); the children it starts get the limit it had before.
void raise_file_limit(unsigned long wanted);
unsigned long file_limit();

struct SpawnOptions {
    CpuSet cpus;          // empty: this process's own
    int stdout_fd = -1;   // -1: this process's own
    int stderr_fd = -1;
};
pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});
// Runs a command to its end; its standard output without the final newlines.
std::string capture(const std::vector<std::string>& argv, const SpawnOptions& options = {}, int* status = nullptr);

double cpu_seconds(pid_t pid);  // user + system time so far; 0 once it has gone

struct Memory {
    long rss_kib = 0;
    long peak_kib = 0;
    int threads = 0;
};
Memory memory_of(pid_t pid);

// A reveri-server started on a free port; its log is read as it comes, so that
// it never blocks on a full pipe, and its error lines are counted.
class Server {
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    bool start(const std::vector<std::string>& argv, const CpuSet& cpus);
    void stop();
    // False once it has ended by itself; `how` then says how.
    bool running(std::string* how = nullptr);
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    // Error lines logged so far, by message and error text (first 160 characters).
    std::map<std::string, int> errors();

private:
    void drain();
    pid_t pid_ = -1;
    int port_ = 0;
    int errfd_ = -1;
    std::thread drain_;
    std::mutex mutex_;
    std::map<std::string, int> errors_;
};

// A throw-away PostgreSQL cluster with the engine's default settings (but for
// listening on the loopback only), on the cores given; removed by stop().
class PostgresCluster {
public:
    PostgresCluster() = default;
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;
    ~PostgresCluster() { stop(); }

    // An empty string when it could not start (the reason is printed).
    // max_connections: 0 for PostgreSQL's default.
    std::string start(const CpuSet& cpus, int max_connections = 0);
    void stop();
    // CPU time of the postmaster and its backends so far.
    double cpu_seconds() const;
    std::string setting(const std::string& name) const;

private:
    std::vector<std::string> as_owner(std::vector<std::string> argv) const;
    std::string dir_;
    std::string url_;
};

}  // namespace bench
