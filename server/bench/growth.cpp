// Messages per second on a database that has grown: the same closed loop of
// clients (post a message, poll its reply as the companion does) against an
// empty database, then against one that already holds a million old messages
// of other accounts (with their accounts, conversations, folders, memories,
// candidates and devices). The old rows are written straight into the database
// the server under test created, so that an earlier server's schema is measured
// as it was. Prints figures only.
#include "growth.hpp"

#include "db.hpp"
#include "processes.hpp"
#include "util.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Run keeps a reference to this struct instead of a copy, so it must outlive the runs made from
// it. growth_main has checked the ranges by then: rows is at least kMessagesPerAccount, seconds is
// above zero and clients is at least 1.
struct Options {
    std::string server;
    std::string database;  // empty: SQLite; "postgresql": a private cluster; or a URL to make databases beside
    bool all = false;      // SQLite, then a private PostgreSQL cluster
    long rows = 1000000;   // old messages
    int clients = 32;
    double seconds = 20;
    double warmup = 3;
    bool pin = true;
};

const char* kTexts[] = {"bonjour !", "mets un minuteur de 10 minutes pour les pâtes", "je suis un peu triste aujourd'hui",
                        "retiens que j'aime les étoiles", "c'est quoi un trou noir ?", "merci, à plus tard"};
// The poll interval sets the grain of the latencies: a reply still processing when the post
// returns costs at least 1200 ms, however soon after that it is ready.
constexpr auto kReplyPoll = 1200ms;  // as the companion polls
// Keep this a multiple of 4. Odd ids are questions and the next even id is the reply, and fill()
// cuts each account's block in half between two conversations; with 50, the cut after message 25
// would part a question from its reply.
constexpr int kMessagesPerAccount = 100;

std::string thousands(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: for 1000000 that is before
        // index 1 (six left) and index 4 (three left), giving 1,000,000.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

// A database URL with another database name (its parameters kept).
std::string with_database(const std::string& url, const std::string& name) {
    auto query = url.find('?');
    std::string head = url.substr(0, query), tail = query == std::string::npos ? "" : url.substr(query);
    return head.substr(0, head.rfind('/') + 1) + name + tail;
}

// The old rows, in the dialect both engines share: `accounts` accounts of
// kMessagesPerAccount messages each (questions and their replies in two
// conversations, one of them in a folder), ten memories, a candidate, a device.
void fill(reveri::Database& db, long messages) {
    // Rounds down to whole accounts, with at least one: 1050 messages give 10 accounts and 1000
    // rows. The ids below are explicit and start at 1, so these tables must not hold rows with
    // those ids yet; this is why clients are paired after the filling.
    long accounts = std::max(1L, messages / kMessagesPerAccount);
    long m = kMessagesPerAccount;
    // A recursive query that yields the integers 1 to n, put in front of each INSERT so that the
    // engine generates the rows itself and no row data passes through this program.
    auto numbers = [](long n) { return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) + ") "; };
    const std::string t0 = "1735689600";  // long before the run: old rows
    reveri::Transaction tx(db);
    db.exec(numbers(accounts) +
            "INSERT INTO accounts(id, uuid, name, companion_name, created_at) "
            "SELECT i, 'ancien-compte-' || i, 'ancien' || i, 'Reveri', " + t0 + " FROM n");
    db.exec(numbers(accounts) +
            "INSERT INTO devices(id, uuid, account_id, token_hash, name, created_at, last_seen_at) "
            "SELECT i, 'ancien-poste-' || i, i, 'ancien-jeton-' || i, 'Poste', " + t0 + ", " + t0 + " FROM n");
    db.exec(numbers(accounts) +
            "INSERT INTO folders(id, uuid, account_id, name, created_at) SELECT i, 'ancien-dossier-' || i, i, 'École', " + t0 + " FROM n");
    // Integer division gives conversations 1 and 2 to account 1, 3 and 4 to account 2, and so on.
    // The odd one goes into the folder whose id equals the account's; the CASE without ELSE leaves
    // the even one's folder NULL.
    db.exec(numbers(accounts * 2) +
            "INSERT INTO conversations(id, uuid, account_id, title, appearance, folder_id, created_at, last_message_at, touched) "
            "SELECT i, 'ancienne-conversation-' || i, (i + 1) / 2, 'Une conversation', 'didi', "
            "CASE WHEN i % 2 = 1 THEN (i + 1) / 2 END, " + t0 + ", " + t0 + ", i FROM n");
    std::string mm = std::to_string(m);
    // Message 151, with 100 per account, has (151 - 1) / 100 = 1, hence account 2; its offset 50
    // is in the second half, hence conversation 2 * 1 + 1 + 1 = 4, which the insert above gave to
    // account 2. It is odd, so it is a user message whose reply_id is 152. The times rise by one
    // with the id, so both orders agree.
    db.exec(numbers(accounts * m) +
            "INSERT INTO messages(id, uuid, conversation_id, account_id, role, content, status, actions, appearance, client_uuid, "
            "reply_id, created_at, updated_at) "
            "SELECT i, 'ancien-message-' || i, 2 * ((i - 1) / " + mm + ") + 1 + CASE WHEN (i - 1) % " + mm + " >= " +
            std::to_string(m / 2) + " THEN 1 ELSE 0 END, (i - 1) / " + mm + " + 1, "
            "CASE WHEN i % 2 = 1 THEN 'user' ELSE 'assistant' END, "
            "CASE WHEN i % 2 = 1 THEN 'Tu sais quoi ? J''ai vu un écureuil ce matin.' "
            "ELSE 'Un écureuil ! Raconte-moi : il était de quelle couleur ?' END, 'completed', "
            "CASE WHEN i % 2 = 0 THEN '[]' END, 'didi', CASE WHEN i % 2 = 1 THEN 'ancien-client-' || i END, "
            "CASE WHEN i % 2 = 1 THEN i + 1 END, " + t0 + " + i, " + t0 + " + i FROM n");
    // Memories 1 to 10 belong to account 1, 11 to 20 to account 2. The tenth of each account is
    // pinned, and use_count cycles through 0, 1 and 2.
    db.exec(numbers(accounts * 10) +
            "INSERT INTO memories(id, uuid, account_id, content, pinned, use_count, created_at, updated_at) "
            "SELECT i, 'ancien-souvenir-' || i, (i - 1) / 10 + 1, 'Mon animal préféré est le numéro ' || i, "
            "CASE WHEN i % 10 = 0 THEN 1 ELSE 0 END, i % 3, " + t0 + ", " + t0 + " FROM n");
    db.exec(numbers(accounts) +
            "INSERT INTO memory_candidates(id, uuid, account_id, content, created_at) "
            "SELECT i, 'ancienne-suggestion-' || i, i, 'J''aime les écureuils', " + t0 + " FROM n");
    // PostgreSQL does not advance a sequence when an id is supplied, so without this the first
    // account paired later would be given id 1 and collide with an old row.
    if (db.engine() == reveri::Engine::postgresql) {
        // Ids given here: the identity columns go on after them.
        for (const char* table : {"accounts", "devices", "folders", "conversations", "messages", "memories", "memory_candidates"})
            db.exec(std::string("SELECT setval(pg_get_serial_sequence('") + table + "', 'id'), (SELECT MAX(id) FROM " + table + "))");
    }
    tx.commit();
    // What autovacuum would have done long before: statistics of the tables as they are.
    if (db.engine() == reveri::Engine::postgresql) db.exec("ANALYZE");
}

struct Client {
    std::string authorization;
    std::string conversation;
};

// messages and the percentiles (in milliseconds) cover exchanges that lie wholly inside the
// measured window, while errors also counts those of the warmup and of the tail after it. seconds
// is the window's planned length.
struct Figures {
    long messages = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0;
    double server_cpu_ms = 0, postgres_cpu_ms = 0;  // per message
    int errors = 0;
};

// One measurement on one database, good for a single call of run(): that call fills in data_ and,
// for SQLite, database_, then deletes the directory at the end. The cluster is borrowed, and is
// null when no private PostgreSQL is in use.
class Run {
public:
    Run(const Options& o, std::string label, std::string database, const CpuSet& server_cpus, const CpuSet& load,
        PostgresCluster* cluster)
        : o_(o), label_(std::move(label)), database_(std::move(database)), server_cpus_(server_cpus), load_(load), cluster_(cluster) {}
    bool run(long rows, Figures& f);

private:
    // The server and the pair-code command both get their arguments here, so that a code is
    // created in the very database the running server reads. data_ and database_ must be set
    // first, which run() does.
    std::vector<std::string> args(std::vector<std::string> head) const {
        head.insert(head.end(), {"--data", data_, "--database", database_});
        return head;
    }
    bool pair(Server& s);
    void measure(Server& s, Figures& f);

    const Options& o_;
    std::string label_, database_;
    CpuSet server_cpus_, load_;
    PostgresCluster* cluster_;
    std::string data_;
    std::vector<Client> clients_;
};

// Gives each client an account of its own: a code from the command line tool is exchanged over
// HTTP for a token, which then opens one conversation. It needs the server running, and stops at
// the first answer other than 201.
bool Run::pair(Server& s) {
    clients_.resize(static_cast<std::size_t>(o_.clients));
    for (int i = 0; i < o_.clients; ++i) {
        std::string code = capture(args({o_.server, "pair-code", "--account", "croissance" + std::to_string(i)}));
        httplib::Client c("127.0.0.1", s.port());
        c.set_read_timeout(60s);
        auto r = c.Post("/api/v1/pairing/exchange", json{{"code", code}, {"device", {{"name", "banc"}}}}.dump(), "application/json");
        if (!r || r->status != 201) return false;
        Client& cl = clients_[static_cast<std::size_t>(i)];
        cl.authorization = "Bearer " + json::parse(r->body)["data"]["token"].get<std::string>();
        auto conv = c.Post("/api/v1/conversations", {{"Authorization", cl.authorization}}, R"({"title":null,"appearance":"didi"})",
                           "application/json");
        if (!conv || conv->status != 201) return false;
        cl.conversation = json::parse(conv->body)["data"]["uuid"];
    }
    return true;
}

// Each client gets a thread that posts, waits for its reply and posts again, so the load adapts to
// the server's speed. This thread meanwhile only samples CPU time at both ends of the window, then
// turns the collected latencies into figures.
void Run::measure(Server& s, Figures& f) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    // The limits are fixed before the first thread starts, so the clients and the CPU samples
    // share one window. With the defaults it runs from 3 s to 23 s.
    auto from = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.warmup));
    auto until = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.seconds));
    std::mutex m;
    std::vector<double> ms;
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (const Client& cl : clients_) {
        // The client is copied, the rest is captured by reference; that holds because the threads
        // are joined before this function returns.
        threads.emplace_back([&, cl] {
            httplib::Client c("127.0.0.1", s.port());
            c.set_tcp_nodelay(true);
            c.set_keep_alive(true);
            c.set_read_timeout(150s);
            httplib::Headers h = {{"Authorization", cl.authorization}};
            // The time is checked only between messages, so an exchange begun before the end is
            // followed through and its thread may outlast the window.
            for (int k = 0; Clock::now() < until; ++k) {
                auto t0 = Clock::now();
                // The 6 must match the number of kTexts. A new client_uuid each time keeps a post
                // from looking like a repeat of an earlier one.
                json body = {{"content", kTexts[k % 6]}, {"client_uuid", reveri::new_uuid()}, {"emotion", nullptr}, {"appearance", "didi"}};
                auto r = c.Post("/api/v1/conversations/" + cl.conversation + "/messages", h, body.dump(), "application/json");
                if (!r || r->status != 201) {
                    ++errors;
                    // The pause keeps a failing server from being hit in a tight loop, which would
                    // also inflate the error count.
                    std::this_thread::sleep_for(1s);
                    continue;
                }
                json msg = json::parse(r->body)["data"]["assistant_message"];
                // A reply that came back finished with the post skips this loop. When a poll
                // fails, the break leaves the status at "processing", and the test below counts
                // the message as an error.
                while (msg["status"] == "processing") {
                    std::this_thread::sleep_for(kReplyPoll);
                    auto g = c.Get("/api/v1/messages/" + msg["uuid"].get<std::string>(), h);
                    if (!g || g->status != 200) break;
                    msg = json::parse(g->body)["data"];
                }
                auto t1 = Clock::now();
                if (msg["status"] != "completed") {
                    ++errors;
                    continue;
                }
                // Both ends must lie in the window: with the defaults, a message posted at 2.9 s
                // or answered at 23.1 s is left out.
                if (t0 >= from && t1 <= until) {
                    std::lock_guard l(m);
                    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                }
            }
        });
    }
    std::this_thread::sleep_until(from);
    double cpu0 = cpu_seconds(s.pid()), pg0 = cluster_ ? cluster_->cpu_seconds() : 0;
    std::this_thread::sleep_until(until);
    // Read before the joins, so that the CPU spent on exchanges finishing after the window is not
    // charged to it.
    double cpu1 = cpu_seconds(s.pid()), pg1 = cluster_ ? cluster_->cpu_seconds() : 0;
    for (auto& t : threads) t.join();
    std::sort(ms.begin(), ms.end());
    // Picks a sample by rank, without interpolation: of 5 sorted latencies, p50 takes index 2, the
    // middle one. The cap keeps the index inside the vector, and an empty one gives 0.
    auto pct = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
    f.messages = static_cast<long>(ms.size());
    f.seconds = o_.seconds;
    f.p50 = pct(0.5);
    f.p99 = pct(0.99);
    // At least 1, so that a run without a counted message does not divide by zero. For 1000
    // messages, 2 s of CPU time comes to 2 ms each.
    double n = std::max<double>(1, static_cast<double>(ms.size()));
    f.server_cpu_ms = (cpu1 - cpu0) * 1000 / n;
    f.postgres_cpu_ms = cluster_ ? (pg1 - pg0) * 1000 / n : 0;
    f.errors = errors;
}

// Goes through schema, old rows, restart, pairing and measuring in that order, each step needing
// the one before. With rows at 0 the filling is skipped but the server still starts twice, so both
// kinds of run take the same path.
bool Run::run(long rows, Figures& f) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/reveri-growth-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    data_ = tmpl;
    // An empty name means SQLite: the file is put in the scratch directory and goes away with it.
    if (database_.empty()) database_ = data_ + "/reveri.db";
    bool ok = false;
    {
        // The server under test makes the schema (its own version of it), then the old rows go in while it is stopped.
        Server s;
        ok = s.start(args({o_.server, "--listen", "127.0.0.1:0"}), server_cpus_);
    }
    if (ok && rows > 0) {
        auto t0 = std::chrono::steady_clock::now();
        try {
            auto db = reveri::open_database(database_);
            fill(*db, rows);
        } catch (const std::exception& e) {
            std::cerr << "filling the database failed: " << e.what() << "\n";
            ok = false;
        }
        if (ok)
            std::printf("  %s: %s old messages written in %.1f s\n", label_.c_str(), thousands(rows).c_str(),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    if (ok) {
        Server s;
        auto t0 = std::chrono::steady_clock::now();
        ok = s.start(args({o_.server, "--listen", "127.0.0.1:0"}), server_cpus_);
        double start_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (ok && rows > 0) std::printf("  %s: the server started on it in %.1f s\n", label_.c_str(), start_s);
        if (ok && !pair(s)) {
            std::cerr << "pairing failed\n";
            ok = false;
        }
        if (ok) {
            // Done after the server has started on its own cores. The threads that measure()
            // creates inherit this affinity, and it stays in force until engine_run widens it
            // again.
            if (!load_.empty()) pin_self(load_);
            measure(s, f);
            for (const auto& [what, count] : s.errors()) std::printf("    server error: %s (%d)\n", what.c_str(), count);
        }
    }
    // The error_code overload does not throw on a failed removal, so a leftover directory does not
    // change the result.
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
    return ok;
}

void print(const std::string& engine, const std::string& what, const Figures& f, const Figures* empty) {
    std::printf("%-10s %-34s %8.1f messages/s  p50 %7.1f ms  p99 %7.1f ms  server CPU %6.2f ms/message", engine.c_str(), what.c_str(),
                static_cast<double>(f.messages) / f.seconds, f.p50, f.p99, f.server_cpu_ms);
    if (f.postgres_cpu_ms > 0) std::printf("  PostgreSQL CPU %6.2f ms/message", f.postgres_cpu_ms);
    if (f.errors) std::printf("  errors %d", f.errors);
    // Message counts can stand in for rates because both runs measure for the same number of
    // seconds: 900 against 1000 prints -10 %. The test on messages avoids a division by zero.
    if (empty && empty->messages > 0)
        std::printf("  (%+.0f %%)", 100.0 * (static_cast<double>(f.messages) / static_cast<double>(empty->messages) - 1));
    std::printf("\n");
    std::fflush(stdout);
}

// One engine: the empty database, then the grown one. 0 when both ran.
int engine_run(const Options& o, const std::string& database, const CpuSet& all) {
    CpuSet server, postgres, load;
    bool private_pg = database == "postgresql";
    // With 12 cores and a private cluster, the server gets the first four, PostgreSQL the next
    // four and the load the last four; otherwise the load takes the last eight. Below 10 cores the
    // sets stay empty and no cores are reserved, as too few would be left for the load.
    if (o.pin && all.size() >= 10) {
        server.assign(all.begin(), all.begin() + 4);
        if (private_pg) postgres.assign(all.begin() + 4, all.begin() + 8);
        load.assign(all.begin() + (private_pg ? 8 : 4), all.end());
    }
    PostgresCluster cluster;
    std::string base;  // a PostgreSQL URL to make the two databases beside
    if (private_pg) {
        base = cluster.start(postgres);
        if (base.empty()) return 1;
    } else if (!database.empty()) {
        base = database;
    }
    std::string engine = base.empty() ? "SQLite" : "PostgreSQL";
    if (!server.empty())
        std::printf("%s: cores: server %s,%s load %s\n", engine.c_str(), cpu_list(server).c_str(),
                    postgres.empty() ? "" : (" postgresql " + cpu_list(postgres) + ",").c_str(), cpu_list(load).c_str());
    // The process id in the names keeps two benchmarks running at once on the same PostgreSQL
    // server from clashing.
    std::string stamp = std::to_string(getpid());
    std::vector<std::string> made;
    // Returns an empty name for SQLite, which Run turns into a file of its own. A database is
    // noted in made only once CREATE DATABASE has succeeded, so the cleanup drops just what this
    // run created.
    auto scratch = [&](const std::string& name) -> std::string {
        if (base.empty()) return "";
        std::string db = "reveri_growth_" + name + "_" + stamp;
        reveri::open_database(base)->exec("CREATE DATABASE " + db);
        made.push_back(db);
        return with_database(base, db);
    };
    int status = 0;
    try {
        Figures empty, grown;
        bool ran_empty = Run(o, engine + " empty", scratch("empty"), server, load, private_pg ? &cluster : nullptr).run(0, empty);
        if (ran_empty) print(engine, "empty database", empty, nullptr);
        // The grown run goes ahead even if the empty one returned false; its line is then printed
        // without a percentage. An exception from the first, however, skips the second.
        bool ran_grown = Run(o, engine, scratch("grown"), server, load, private_pg ? &cluster : nullptr).run(o.rows, grown);
        if (ran_grown) print(engine, thousands(o.rows) + " old messages of others", grown, ran_empty ? &empty : nullptr);
        if (!ran_empty || !ran_grown) status = 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        status = 1;
    }
    for (const auto& db : made) {
        try {
            // This must come before cluster.stop(), while the server still answers. FORCE ends
            // sessions still connected, which would otherwise make the drop fail.
            reveri::open_database(base)->exec("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
        } catch (const std::exception&) {
            // A private cluster goes anyway; a named one keeps the scratch database.
        }
    }
    cluster.stop();
    pin_self(all);  // the next engine's cores are planned from all of them again
    return status;
}

}  // namespace

// Returns 2 for bad options, 1 when a run failed and 0 otherwise. --all takes precedence over
// --database.
int growth_main(int argc, char** argv, const std::string& default_server) {
    Options o;
    o.server = default_server;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            // Advances the loop's own i, so the value is not read as an option on the next turn.
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
                return argv[++i];
            };
            if (a == "--growth") continue;
            else if (a == "--server") o.server = value();
            else if (a == "--database") o.database = value();
            else if (a == "--all") o.all = true;
            else if (a == "--rows") o.rows = std::stol(value());
            else if (a == "--clients") o.clients = std::max(1, std::stoi(value()));
            else if (a == "--seconds") o.seconds = std::stod(value());
            else if (a == "--warmup") o.warmup = std::stod(value());
            else if (a == "--pin") o.pin = value() != "off";
            else throw std::invalid_argument("unknown option " + a);
        }
        // The lower limit on rows guarantees one full account, so the counts printed below match
        // what fill() writes: 1,000,000 rows mean 10,000 accounts, 20,000 conversations and
        // 100,000 memories.
        if (o.rows < kMessagesPerAccount || o.seconds <= 0 || o.warmup < 0) throw std::invalid_argument("bad --rows, --seconds or --warmup");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    // Writing to a connection the server has closed then fails with an error the client can count,
    // where the signal would end the whole benchmark.
    signal(SIGPIPE, SIG_IGN);
    std::printf("reveri-server, growth: %d clients in closed loop (post a message, its reply polled every 1.2 s), %g s measured "
                "after %g s, against an empty database and one with %s old messages of %s other accounts "
                "(%s conversations, %s memories)\n",
                o.clients, o.seconds, o.warmup, thousands(o.rows).c_str(), thousands(o.rows / kMessagesPerAccount).c_str(),
                thousands(o.rows / kMessagesPerAccount * 2).c_str(), thousands(o.rows / kMessagesPerAccount * 10).c_str());
    std::fflush(stdout);
    // Taken before anything is pinned, since the set allowed to this process shrinks once pin_self
    // has run.
    CpuSet all = allowed_cpus();
    int status = 0;
    if (o.all) {
        // The results are combined with |=, so PostgreSQL is still measured after a failure on
        // SQLite and either failure shows in the exit status.
        status |= engine_run(o, "", all);
        status |= engine_run(o, "postgresql", all);
    } else {
        status = engine_run(o, o.database, all);
    }
    return status;
}

}  // namespace bench
