// A throw-away PostgreSQL cluster for the server's tests: started on first use
// from the packaged binaries (through the `postgres` user when the tests run as
// root), on a free loopback port, and removed when the tests end.
#pragma once

#include <optional>
#include <string>

namespace reveri::test {

// True when the tests run against PostgreSQL: REVERI_TEST_DATABASE=postgresql
// (a cluster of this process's own), or REVERI_TEST_PG_DIR naming the folder
// of the run's shared cluster (tests/postgres-cluster).
bool testing_postgres();

// A new empty database of the cluster, as a URL; dropped by drop_database.
std::string create_database();
void drop_database(const std::string& url);

}  // namespace reveri::test
