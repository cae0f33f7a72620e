#include "postgres_cluster.hpp"

#include "db.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace reveri::test {

namespace fs = std::filesystem;

namespace {

const char* kBinaries = "/usr/lib/postgresql/15/bin";

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// Runs a PostgreSQL program; as root, as the `postgres` user (the server refuses root).
int run_tool(const std::string& command) {
    std::string line = geteuid() == 0 ? "runuser -u postgres -- " + command : command;
    return std::system((line + " >/dev/null 2>&1").c_str());
}

class Cluster {
public:
    void start() {
        // A cluster the test run already started (CTest's fixture) is shared.
        if (const char* shared = std::getenv("REVERI_TEST_PG_DIR")) {
            std::ifstream in(std::string(shared) + "/url");
            std::string url;
            if (!std::getline(in, url) || url.empty()) throw Missing{};
            base_ = url.substr(0, url.rfind('/') + 1);
            return;
        }
        char tmpl[] = "/tmp/reveri-pg-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        if (geteuid() == 0) {
            passwd* pw = getpwnam("postgres");
            if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("no postgres user to run the cluster");
        }
        std::string bin = kBinaries;
        if (run_tool(bin + "/initdb -D " + dir_ + "/data -U postgres -A trust -E UTF8 --no-locale") != 0)
            throw std::runtime_error("initdb failed");
        port_ = free_port();
        // Durability is not what these tests check: no fsync keeps them quick.
        std::string options = "-p " + std::to_string(port_) + " -k " + dir_ +
                              " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off"
                              " -c full_page_writes=off -c max_connections=300";
        if (run_tool(bin + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/log -w -o '" + options + "' start") != 0)
            throw std::runtime_error("pg_ctl start failed, see " + dir_ + "/log");
        started_ = true;
        base_ = "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/";
    }
    void stop() {
        if (started_) run_tool(std::string(kBinaries) + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop");
        started_ = false;
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    std::string url(const std::string& db) const { return base_ + db; }

    struct Missing {};

private:
    std::string base_;
    std::string dir_;
    int port_ = 0;
    bool started_ = false;
};

Cluster& cluster() {
    static Cluster c;
    return c;
}

class PostgresEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!fs::exists(std::string(kBinaries) + "/initdb"))
            GTEST_SKIP() << "PostgreSQL is not installed (no " << kBinaries << "/initdb): the PostgreSQL variant is skipped";
        try {
            cluster().start();
        } catch (const Cluster::Missing&) {
            GTEST_SKIP() << "PostgreSQL is not installed (the test run's cluster has no address): the PostgreSQL variant is skipped";
        }
    }
    void TearDown() override { cluster().stop(); }
};

[[maybe_unused]] const bool registered = [] {
    if (testing_postgres()) ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);  // gtest owns it
    return true;
}();

}  // namespace

bool testing_postgres() {
    const char* e = std::getenv("REVERI_TEST_DATABASE");
    return (e && std::string(e) == "postgresql") || std::getenv("REVERI_TEST_PG_DIR");
}

std::string create_database() {
    static std::atomic<int> next{0};
    std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(++next);
    open_database(cluster().url("postgres"))->exec("CREATE DATABASE " + name);
    return cluster().url(name);
}

void drop_database(const std::string& url) {
    std::string name = url.substr(url.rfind('/') + 1);
    open_database(cluster().url("postgres"))->exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

bool PrivateCluster::installed() { return fs::exists(std::string(kBinaries) + "/initdb"); }

PrivateCluster::PrivateCluster() {
    char tmpl[] = "/tmp/reveri-pg-own-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    if (geteuid() == 0) {
        passwd* pw = getpwnam("postgres");
        if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("no postgres user to run the cluster");
    }
    if (run_tool(std::string(kBinaries) + "/initdb -D " + dir_ + "/data -U postgres -A trust -E UTF8 --no-locale") != 0)
        throw std::runtime_error("initdb failed");
    port_ = free_port();
    start();
}

PrivateCluster::~PrivateCluster() {
    thaw();
    if (running_) run_tool(std::string(kBinaries) + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop");
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string PrivateCluster::url(const std::string& database) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PrivateCluster::create_database() {
    std::string name = "own" + std::to_string(++databases_);
    open_database(url("postgres"))->exec("CREATE DATABASE " + name);
    return url(name);
}

void PrivateCluster::start() {
    std::string options = "-p " + std::to_string(port_) + " -k " + dir_ +
                          " -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    if (run_tool(std::string(kBinaries) + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/log -w -t 60 -o '" + options + "' start") != 0)
        throw std::runtime_error("pg_ctl start failed, see " + dir_ + "/log");
    running_ = true;
}

void PrivateCluster::stop() {
    if (run_tool(std::string(kBinaries) + "/pg_ctl -D " + dir_ + "/data -m fast -w -t 60 stop") != 0)
        throw std::runtime_error("pg_ctl stop failed");
    running_ = false;
}

void PrivateCluster::freeze() {
    std::ifstream pidfile(dir_ + "/data/postmaster.pid");
    int postmaster = 0;
    if (!(pidfile >> postmaster) || postmaster <= 0) throw std::runtime_error("no postmaster.pid");
    // The postmaster's children, then the postmaster: nothing of the cluster answers.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int parent = 0;
        if (!(rest >> state >> parent) || parent != postmaster) continue;
        int pid = std::atoi(entry.path().filename().c_str());
        if (kill(pid, SIGSTOP) == 0) frozen_.push_back(pid);
    }
    if (kill(postmaster, SIGSTOP) == 0) frozen_.push_back(postmaster);
}

void PrivateCluster::thaw() {
    for (int pid : frozen_) kill(pid, SIGCONT);
    frozen_.clear();
}

}  // namespace reveri::test
