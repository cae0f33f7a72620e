// Faults of the database that the server lives through: PostgreSQL stopped or frozen,
// SQLite's disk full or its file locked by another program, the database missing at
// start, two instances on PostgreSQL's default connection limit, and an instance that
// dies with replies pending. Each PostgreSQL case runs a cluster of its own, so that
// stopping it touches no other test.
#include "chat_service.hpp"
#include "db.hpp"
#include "logic.hpp"
#include "postgres_cluster.hpp"
#include "server_process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace reveri::test;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

template <typename F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

json completion(const std::string& content) {
    return {{"id", "chatcmpl-test"},
            {"object", "chat.completion"},
            {"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}})}};
}

// A chat service whose model "a" answers only once let go (or never, for an instance
// that dies first); any other model answers at once. Each answer names its model.
class Models {
public:
    Models() {
        svc_.answer([this](const httplib::Request& rq, httplib::Response& rs) {
            json b = json::parse(rq.body, nullptr, false);
            std::string model = b.is_object() ? b.value("model", "") : "";
            std::unique_lock lock(mutex_);
            ++asked_[model];
            changed_.notify_all();
            if (model == "a") changed_.wait(lock, [this] { return open_; });
            rs.set_content(completion("Bonjour de " + model + " !").dump(), "application/json");
        });
    }
    ~Models() { let_go(); }  // before the service stops, which waits for its answers

    json config(const std::string& model) const {
        return {{"assistant", {{"backend", "openai"}, {"openai", {{"base_url", svc_.base_url()}, {"model", model}, {"timeout_seconds", 60}}}}},
                {"reply_wait_ms", 0}};
    }
    int asked(const std::string& model) {
        std::lock_guard lock(mutex_);
        return asked_[model];
    }
    bool wait_asked(const std::string& model, int times) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return asked_[model] >= times; });
    }
    void let_go() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> asked_;
    bool open_ = false;
    ScriptedChatService svc_;  // last: stopped first
};

json merged(json a, const json& b) {
    a.update(b);
    return a;
}

struct Chat {
    std::string token, conversation;
};

Chat start_chat(ServerProcess& s, const std::string& account = "famille") {
    Chat c;
    c.token = s.pair(account);
    Resp r = s.call("POST", "/api/v1/conversations", json::object(), c.token);
    if (r.status != 201) throw std::runtime_error("conversation: " + r.raw);
    c.conversation = r.body["data"]["uuid"];
    return c;
}

// Posts a message; the assistant message's uuid.
std::string post(ServerProcess& s, const Chat& c, const std::string& text) {
    Resp r = s.call("POST", "/api/v1/conversations/" + c.conversation + "/messages",
                    {{"content", text}, {"client_uuid", fresh_uuid()}}, c.token);
    if (r.status != 201) throw std::runtime_error("message: " + std::to_string(r.status) + " " + r.raw);
    return r.body["data"]["assistant_message"]["uuid"];
}

// Statuses of `count` reads sent at once, so that they draw on as many database connections.
std::vector<int> reads_at_once(ServerProcess& s, const std::string& token, int count) {
    std::vector<int> statuses(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            try {
                statuses[static_cast<std::size_t>(i)] = s.call("GET", "/api/v1/companion/needs", nullptr, token).status;
            } catch (const std::exception&) {
                statuses[static_cast<std::size_t>(i)] = -1;  // no answer
            }
        });
    for (auto& t : threads) t.join();
    return statuses;
}

enum class Kind { sqlite, postgresql };

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) {
    return info.param == Kind::sqlite ? "Sqlite" : "Postgres";
}

// A database the test can take away from the server: PostgreSQL stopped or frozen, or
// the SQLite file held by another program's write lock (what "down" means for a file).
class TestDatabase {
public:
    explicit TestDatabase(Kind kind) : kind_(kind) {
        if (kind == Kind::postgresql) {
            cluster_ = std::make_unique<PrivateCluster>();
            where_ = cluster_->create_database();
        } else {
            char tmpl[] = "/tmp/reveri-fault-XXXXXX";
            if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
            dir_ = tmpl;
            where_ = dir_ + "/reveri.db";
        }
    }
    ~TestDatabase() {
        lock_.reset();
        cluster_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    const std::string& where() const { return where_; }

    void stop() {
        if (cluster_) cluster_->stop();
        else hold_lock();
    }
    void start() {
        if (cluster_) cluster_->start();
        else lock_.reset();
    }
    void freeze() {
        if (cluster_) cluster_->freeze();
        else hold_lock();
    }
    void thaw() {
        if (cluster_) cluster_->thaw();
        else lock_.reset();
    }

private:
    void hold_lock() {
        lock_ = reveri::connect_database(where_, {});
        lock_->exec("BEGIN IMMEDIATE");
    }

    Kind kind_;
    std::unique_ptr<PrivateCluster> cluster_;
    std::string dir_, where_;
    std::unique_ptr<reveri::Database> lock_;  // an open write transaction of another connection
};

class OnEitherEngine : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::postgresql && !PrivateCluster::installed())
            GTEST_SKIP() << "PostgreSQL is not installed: the PostgreSQL variant is skipped";
    }
};

// ---- a write that fails while a reply is written ----

// What the server must do when the database refuses the reply's write: keep running,
// answer what it cannot store with a status to retry on, and write the reply once the
// database is back (the reply's lease runs out and a worker produces it again).
TEST(DatabaseFaults, PostgresStoppedWhileAReplyIsWritten) {
    if (!PrivateCluster::installed()) GTEST_SKIP() << "PostgreSQL is not installed";
    PrivateCluster cluster;
    Models models;
    ServerProcess s(merged(models.config("a"), {{"reply_lease_seconds", 2},
                                                 {"reply_poll_ms", 100},
                                                 {"database_timeout_ms", 2000},
                                                 {"database_connect_timeout_seconds", 2}}),
                    true, cluster.create_database());
    Chat chat = start_chat(s);
    for (int st : reads_at_once(s, chat.token, 8)) ASSERT_EQ(st, 200);

    std::string reply = post(s, chat, "bonjour");
    ASSERT_TRUE(models.wait_asked("a", 1));
    cluster.stop();
    models.let_go();  // the reply is ready while the database is gone
    ASSERT_TRUE(eventually([&] { return s.errors().find("\"reply failed\"") != std::string::npos; }))
        << "the reply worker tried to store the reply";

    Resp down = s.call("GET", "/api/v1/companion/needs", nullptr, chat.token);
    EXPECT_EQ(down.status, 503) << down.raw;
    EXPECT_EQ(down.body["error"]["code"], "DATABASE_UNAVAILABLE");
    EXPECT_FALSE(down.retry_after.empty());

    cluster.start();
    ASSERT_TRUE(eventually([&] { return s.call("GET", "/api/v1/companion/needs", nullptr, chat.token).status == 200; }));
    // The connections opened before the restart are not lent again.
    for (int round = 0; round < 3; ++round)
        for (int st : reads_at_once(s, chat.token, 8)) EXPECT_EQ(st, 200) << "round " << round;

    json m = wait_reply(s, chat.token, reply);
    EXPECT_EQ(m["status"], "completed") << m.dump() << s.errors();
    EXPECT_EQ(m["content"], "Bonjour de a !");
}

// A file system of `bytes` on `dir`, seen only by this process and its children: a disk
// that fills without filling the machine's. False, with the reason, where namespaces are refused.
bool private_file_system(const std::string& dir, std::size_t bytes, std::string& why) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNS) != 0) return why = "unshare(CLONE_NEWNS) refused", false;
    } else {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return why = "user namespaces refused", false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return why = "private mounts refused", false;
    std::string size = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) return why = "tmpfs refused", false;
    return true;
}

// Writes `path` until the file system has no byte left.
void fill(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string chunk(65536, 'x');
    while (write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (write(fd, "x", 1) == 1) {
    }
    close(fd);
}

TEST(DatabaseFaults, SqliteDiskFullWhileAReplyIsWritten) {
    char tmpl[] = "/tmp/reveri-full-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string disk = tmpl;
    std::string why;
    if (!private_file_system(disk, 4 << 20, why)) {
        std::filesystem::remove(disk);
        GTEST_SKIP() << "no private file system to fill (" << why << ")";
    }
    {
        Models models;
        ServerProcess s(merged(models.config("a"), {{"reply_lease_seconds", 2}, {"reply_poll_ms", 100}}), true,
                        disk + "/reveri.db");
        Chat chat = start_chat(s);
        std::string reply = post(s, chat, "bonjour");
        ASSERT_TRUE(models.wait_asked("a", 1));
        fill(disk + "/filler");
        models.let_go();
        ASSERT_TRUE(eventually([&] { return s.errors().find("\"reply failed\"") != std::string::npos; }))
            << "the reply worker tried to store the reply";

        EXPECT_EQ(s.call("GET", "/api/v1/companion/needs", nullptr, chat.token).status, 200) << "reads need no space";
        Resp full = s.call("POST", "/api/v1/conversations/" + chat.conversation + "/messages",
                           {{"content", "tu es là ?"}, {"client_uuid", fresh_uuid()}}, chat.token);
        EXPECT_EQ(full.status, 507) << full.raw;
        EXPECT_EQ(full.body["error"]["code"], "STORAGE_FULL");
        EXPECT_FALSE(full.retry_after.empty());
        EXPECT_EQ(s.call("GET", "/api/v1/messages/" + reply, nullptr, chat.token).body["data"]["status"], "processing")
            << "a reply that could not be stored waits for its lease to run out";

        std::filesystem::remove(disk + "/filler");
        json m = wait_reply(s, chat.token, reply);
        EXPECT_EQ(m["status"], "completed") << m.dump() << s.errors();
        EXPECT_EQ(m["content"], "Bonjour de a !");
        post(s, chat, "tu es là ?");
    }
    umount(disk.c_str());
    std::filesystem::remove_all(disk);
}

// ---- the database missing or stuck ----

class DatabaseOutage : public OnEitherEngine {};

TEST_P(DatabaseOutage, StartsOnceTheDatabaseIsThere) {
    TestDatabase db(GetParam());
    db.stop();
    bool said = false;
    ServerProcess s(json::object(), true, db.where(), [&](const std::string& seen) {
        if (said || seen.find("base de données indisponible") == std::string::npos) return;
        said = true;
        db.start();
    });
    EXPECT_TRUE(said) << "the server says that it waits for the database";
    Chat chat = start_chat(s);
    EXPECT_EQ(s.call("GET", "/api/v1/companion/needs", nullptr, chat.token).status, 200);
}

TEST_P(DatabaseOutage, AStuckDatabaseAnswers503WithinTheTimeLimit) {
    TestDatabase db(GetParam());
    ServerProcess s({{"database_timeout_ms", 1000}, {"database_connect_timeout_seconds", 2}}, true, db.where());
    Chat chat = start_chat(s);
    json food = {{"food", "cookie"}};
    ASSERT_EQ(s.call("POST", "/api/v1/companion/feed", food, chat.token).status, 200);

    db.freeze();
    auto t0 = Clock::now();
    Resp stuck = s.call("POST", "/api/v1/companion/feed", food, chat.token);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    EXPECT_EQ(stuck.status, 503) << stuck.raw;
    EXPECT_EQ(stuck.body["error"]["code"], "DATABASE_UNAVAILABLE");
    EXPECT_FALSE(stuck.retry_after.empty());
    // The limit, a second's grace for the server to say it, and the request's own time.
    EXPECT_LT(took.count(), 3500) << "answered after " << took.count() << " ms";

    db.thaw();
    EXPECT_TRUE(eventually([&] { return s.call("POST", "/api/v1/companion/feed", food, chat.token).status == 200; }));
}

// ---- two instances ----

TEST(DatabaseFaults, TwoInstancesStayWithinPostgresDefaultConnections) {
    if (!PrivateCluster::installed()) GTEST_SKIP() << "PostgreSQL is not installed";
    PrivateCluster cluster;  // max_connections 100, 3 of them for superusers
    std::string database = cluster.create_database();
    ServerProcess a(json::object(), true, database);
    ServerProcess b(json::object(), true, database);
    std::string ta = a.pair("famille"), tb = b.pair("amis");

    std::atomic<bool> loading{true};
    int peak = 0;
    std::thread sampler([&] {
        auto db = reveri::connect_database(cluster.url("postgres"), {});
        std::string name = database.substr(database.rfind('/') + 1);
        while (loading) {
            auto q = db->prepare("SELECT count(*) FROM pg_stat_activity WHERE datname = ?");
            q.bind(name);
            if (q.step()) peak = std::max(peak, q.i32(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // sampling interval
        }
    });
    // More clients than each instance has workers: every worker is busy at once.
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 160; ++i)
        clients.emplace_back([&, i] {
            ServerProcess& s = i % 2 ? a : b;
            httplib::Client client("127.0.0.1", s.port());
            client.set_read_timeout(60);
            httplib::Headers auth = {{"Authorization", "Bearer " + (i % 2 ? ta : tb)}};
            for (int n = 0; n < 25; ++n) {
                auto r = client.Get("/api/v1/companion/needs", auth);
                if (!r || r->status != 200) ++failed;
            }
        });
    for (auto& t : clients) t.join();
    loading = false;
    sampler.join();
    EXPECT_EQ(failed, 0) << a.errors() << b.errors();
    RecordProperty("peak_connections", peak);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 97) << "connections of both instances at once";
}

// ---- replies of an instance that lives or dies ----

class ReplyLeases : public OnEitherEngine {};

json lease_of(reveri::Database& db, const std::string& uuid) {
    auto s = db.prepare("SELECT lease_owner, lease_until FROM messages WHERE uuid = ?");
    s.bind(uuid);
    if (!s.step()) return nullptr;
    return {{"owner", s.opt_text(0).value_or("")}, {"until", s.null(1) ? 0 : s.i64(1)}};
}

TEST_P(ReplyLeases, AReplyLongerThanItsLeaseStaysWithItsInstance) {
    TestDatabase db(GetParam());
    Models models;
    json leases = {{"reply_lease_seconds", 2}, {"reply_poll_ms", 50}};
    ServerProcess a(merged(models.config("a"), leases), true, db.where());
    ServerProcess b(merged(models.config("b"), leases), true, db.where());
    Chat chat = start_chat(a);
    std::string reply = post(a, chat, "bonjour");
    ASSERT_TRUE(models.wait_asked("a", 1));

    auto reader = reveri::open_database(db.where());
    json first = lease_of(*reader, reply);
    // Past the lease it was given, with the other instance looking every 50 ms.
    ASSERT_TRUE(eventually([&] { return reveri::SystemClock{}.now() > first["until"].get<std::int64_t>() + 2; }));
    json now = lease_of(*reader, reply);
    EXPECT_EQ(now["owner"], first["owner"]);
    EXPECT_GT(now["until"].get<std::int64_t>(), first["until"].get<std::int64_t>()) << "renewed while the model works";
    EXPECT_EQ(models.asked("b"), 0) << "the other instance left it alone";
    EXPECT_EQ(models.asked("a"), 1) << "nor did a worker of its own instance start it again";

    models.let_go();
    json m = wait_reply(b, chat.token, reply);
    EXPECT_EQ(m["content"], "Bonjour de a !") << m.dump();
    EXPECT_EQ(models.asked("b"), 0);
}

TEST_P(ReplyLeases, ADeadInstancesReplyIsTakenOverWithin30Seconds) {
    TestDatabase db(GetParam());
    Models models;  // the default lease: what a real deployment gets
    ServerProcess a(models.config("a"), true, db.where());
    ServerProcess b(models.config("b"), true, db.where());
    Chat chat = start_chat(a);
    std::string reply = post(a, chat, "bonjour");
    ASSERT_TRUE(models.wait_asked("a", 1));
    a.kill_now();
    auto t0 = Clock::now();
    json m = wait_reply(b, chat.token, reply);  // gives up after 30 s
    auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0);
    EXPECT_EQ(m["status"], "completed") << m.dump();
    EXPECT_EQ(m["content"], "Bonjour de b !");
    EXPECT_LE(took.count(), 30);
}

INSTANTIATE_TEST_SUITE_P(, DatabaseOutage, ::testing::Values(Kind::sqlite, Kind::postgresql), kind_name);
INSTANTIATE_TEST_SUITE_P(, ReplyLeases, ::testing::Values(Kind::sqlite, Kind::postgresql), kind_name);

}  // namespace
