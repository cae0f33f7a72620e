// A throw-away PostgreSQL cluster for the server's tests: started on first use
// from the packaged binaries (through the `postgres` user when the tests run as
// root), on a free loopback port, and removed when the tests end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace reveri::test {

// True when the tests run against PostgreSQL: REVERI_TEST_DATABASE=postgresql
// (a cluster of this process's own), or REVERI_TEST_PG_DIR naming the folder
// of the run's shared cluster (tests/postgres-cluster).
bool testing_postgres();

// A new empty database of the cluster, as a URL; dropped by drop_database.
std::string create_database();
void drop_database(const std::string& url);

// A cluster of one test's own, with PostgreSQL's default settings (max_connections 100),
// that the test may stop, start again on the same port, or freeze.
class PrivateCluster {
public:
    static bool installed();
    PrivateCluster();  // initdb, then started
    ~PrivateCluster();
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    std::string url(const std::string& database) const;
    std::string create_database();
    void stop();
    void start();
    // SIGSTOP to the postmaster and every process of it, as a machine that hangs; thaw() resumes them.
    void freeze();
    void thaw();

private:
    std::string dir_;
    int port_ = 0;
    bool running_ = false;
    int databases_ = 0;
    std::vector<int> frozen_;
};

}  // namespace reveri::test
