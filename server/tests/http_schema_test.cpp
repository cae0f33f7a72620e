// The schema's migrations: a database an earlier version left, taken over by
// instances starting at once, and the lookups every message makes.
#include "postgres_cluster.hpp"
#include "server_process.hpp"
#include "sql_dialect.hpp"
#include "store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

using namespace reveri::test;
using nlohmann::json;

namespace {

// A database of the test's own: an SQLite file, or a PostgreSQL database when the tests run there.
class Scratch {
public:
    Scratch() {
        char tmpl[] = "/tmp/reveri-schema-test-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        url_ = testing_postgres() ? create_database() : dir_ + "/reveri.db";
    }
    ~Scratch() {
        if (reveri::is_postgres_url(url_)) {
            try {
                drop_database(url_);
            } catch (const std::exception&) {
                // The cluster goes with the tests anyway.
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& url() const { return url_; }

private:
    std::string dir_, url_;
};

struct Lookup {
    const char* what;
    const char* sql;
    std::vector<const char*> indexes;  // each one named in the plan
};

// The lookups of posting a message, producing its reply and the lists the companion
// loads, as the routes and the reply worker write them (with values for parameters).
const Lookup kHotLookups[] = {
    {"a reply's question", "SELECT id, content, emotion, safety_notice FROM messages WHERE reply_id = 7", {"messages_reply"}},
    {"a reply's safety notice", "UPDATE messages SET safety_notice = 1 WHERE reply_id = 7", {"messages_reply"}},
    {"a message sent again", "SELECT id, conversation_id, reply_id, safety_notice FROM messages WHERE account_id = 3 AND client_uuid = 'x'",
     {"messages_client"}},
    {"the conversation so far",
     "SELECT role, content FROM messages WHERE conversation_id = 5 AND id < 9 AND status = 'completed' "
     "AND role IN ('user', 'assistant') ORDER BY id DESC LIMIT 20",
     {"messages_conversation"}},
    {"the memories a reply uses",
     "SELECT uuid, content FROM memories WHERE account_id = 3 ORDER BY pinned DESC, use_count DESC, updated_at DESC LIMIT 20",
     {"memories_account"}},
    {"the memories listed",
     "SELECT uuid FROM memories WHERE account_id = 3 ORDER BY pinned DESC, updated_at DESC, id DESC LIMIT 51 OFFSET 0",
     {"memories_account"}},
    {"a fact already offered or kept",
     "SELECT 1 FROM memory_candidates WHERE account_id = 3 AND content = 'x' UNION SELECT 1 FROM memories WHERE account_id = 3 AND content = 'x'",
     {"memory_candidates_account", "memories_account"}},
    {"the candidates listed", "SELECT uuid, content, created_at FROM memory_candidates WHERE account_id = 3 ORDER BY id LIMIT 100",
     {"memory_candidates_account"}},
    {"a conversation moved first",
     "UPDATE conversations SET last_message_at = 1, title = COALESCE(title, 'x'), "
     "touched = (SELECT MAX(touched) + 1 FROM conversations) WHERE id = 5",
     {"conversations_touched"}},
    {"a conversation created",
     "INSERT INTO conversations(uuid, account_id, title, appearance, created_at, touched) "
     "VALUES('u', 3, NULL, 'didi', 1, (SELECT COALESCE(MAX(touched), 0) + 1 FROM conversations))",
     {"conversations_touched"}},
    {"the folders listed",
     "SELECT f.uuid, f.name, (SELECT COUNT(*) FROM conversations c WHERE c.folder_id = f.id), f.created_at FROM folders f "
     "WHERE f.account_id = 3 ORDER BY lower(f.name), f.id",
     {"folders_account", "conversations_folder"}},
    {"a reply left by a stopped instance",
     "SELECT id FROM messages WHERE status = 'processing' AND role = 'assistant' AND (lease_until IS NULL OR lease_until < 9) "
     "ORDER BY id LIMIT 1",
     {"messages_pending"}},
};

// Each lookup's plan names its indexes and reads no table whole. On PostgreSQL,
// sequential scans are priced out, so that the plan on a small table shows what
// the index allows rather than what is cheapest for a few rows.
void expect_hot_lookups_indexed(const std::string& database) {
    auto db = reveri::open_database(database);
    bool pg = db->engine() == reveri::Engine::postgresql;
    if (pg) db->exec("SET enable_seqscan = off");
    const std::regex whole(pg ? "Seq Scan" : R"((^|\n)SCAN \w+\n)");
    for (const auto& l : kHotLookups) {
        std::string plan;
        {
            auto s = db->prepare(std::string(pg ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + l.sql);
            while (s.step()) plan += s.text(pg ? 0 : 3) + "\n";
        }
        for (const char* index : l.indexes) EXPECT_NE(plan.find(index), std::string::npos) << l.what << ": no " << index << "\n" << plan;
        EXPECT_FALSE(std::regex_search(plan, whole)) << l.what << " reads a whole table\n" << plan;
    }
}

std::vector<std::pair<int, long long>> versions(const std::string& database) {
    auto db = reveri::open_database(database);
    auto s = db->prepare("SELECT version, applied_at FROM schema_migrations ORDER BY version");
    std::vector<std::pair<int, long long>> out;
    while (s.step()) out.emplace_back(s.i32(0), s.i64(1));
    return out;
}

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(REVERI_TEST_FIXTURES) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) throw std::runtime_error("no fixture " + name);
    return text.str();
}

}  // namespace

TEST(Schema, TheLookupsOfEveryMessageUseAnIndex) {
    Scratch fresh;
    reveri::Store store(fresh.url());
    expect_hot_lookups_indexed(fresh.url());
}

TEST(Schema, ADatabaseOfTheEarlierShapeIsMigratedOnceByInstancesStartingAtOnceAndKeepsItsRecords) {
    Scratch old;
    {
        auto db = reveri::open_database(old.url());
        std::string sql = fixture("schema-v3.sql");
        db->exec(db->engine() == reveri::Engine::postgresql ? reveri::postgres_schema(sql) : sql);
    }
    // Both start on it at once: one migrates, the other waits for it and finds nothing left to do.
    std::unique_ptr<ServerProcess> a, b;
    std::string a_failed;
    std::thread first([&] {
        try {
            a = std::make_unique<ServerProcess>(json{{"reply_wait_ms", 0}}, true, old.url());
        } catch (const std::exception& e) {
            a_failed = e.what();
        }
    });
    std::string b_failed;
    try {
        b = std::make_unique<ServerProcess>(json{{"reply_wait_ms", 0}}, true, old.url());
    } catch (const std::exception& e) {
        b_failed = e.what();
    }
    first.join();
    ASSERT_TRUE(a && b) << a_failed << b_failed;

    const std::string t = "jeton-ancien-appareil";
    const std::string conv = "c3e8a1b5-7f2d-4c9a-a6e4-5b0d8f2c1e94";
    json convs = a->call("GET", "/api/v1/conversations", nullptr, t).body["data"];
    ASSERT_EQ(convs.size(), 1u) << convs << a->errors();
    EXPECT_EQ(convs[0]["uuid"], conv);
    EXPECT_EQ(convs[0]["title"], "Les planètes");
    EXPECT_EQ(convs[0]["folder"]["name"], "Espace");
    EXPECT_EQ(convs[0]["message_count"], 2);
    json messages = b->call("GET", "/api/v1/conversations/" + conv + "/messages", nullptr, t).body["data"];
    ASSERT_EQ(messages.size(), 2u) << messages;
    EXPECT_EQ(messages[0]["content"], "Raconte-moi Saturne.");
    EXPECT_EQ(messages[1]["content"], "Saturne a de beaux anneaux !");
    EXPECT_EQ(a->call("GET", "/api/v1/folders", nullptr, t).body["data"][0]["conversation_count"], 1);
    json memories = a->call("GET", "/api/v1/memories", nullptr, t).body["data"];
    ASSERT_EQ(memories.size(), 1u) << memories;
    EXPECT_EQ(memories[0]["content"], "Mon chat s’appelle Pompon.");
    EXPECT_EQ(memories[0]["pinned"], true);
    EXPECT_EQ(a->call("GET", "/api/v1/memory-candidates", nullptr, t).body["data"][0]["content"], "J’aime les anneaux de Saturne.");
    EXPECT_EQ(b->call("GET", "/api/v1/companion/progress", nullptr, t).body["data"]["xp"], 120);

    // The question stored before is found again with its reply, and a new one gets its own.
    Resp again = b->call("POST", "/api/v1/conversations/" + conv + "/messages",
                         {{"content", "Raconte-moi Saturne."}, {"client_uuid", "7e5a3c9b-2d4f-4e1a-8c6b-9f0e1d2a3b46"}}, t);
    ASSERT_EQ(again.status, 200) << again.raw;
    EXPECT_EQ(again.body["data"]["assistant_message"]["uuid"], "8f6c4a2e-9b3d-4f7a-a1e5-3c8d2b0f6e57");
    EXPECT_EQ(again.body["data"]["assistant_message"]["content"], "Saturne a de beaux anneaux !");
    Resp posted = a->call("POST", "/api/v1/conversations/" + conv + "/messages",
                          {{"content", "Et Jupiter ?"}, {"client_uuid", fresh_uuid()}}, t);
    ASSERT_EQ(posted.status, 201) << posted.raw;
    EXPECT_EQ(wait_reply(*a, t, posted.body["data"]["assistant_message"]["uuid"])["status"], "completed") << a->errors();
    EXPECT_EQ(a->call("GET", "/api/v1/conversations/" + conv + "/messages", nullptr, t).body["data"].size(), 4u);

    // The versions it had are kept as they were; it now has every version a new database gets.
    Scratch fresh;
    { reveri::Store made(fresh.url()); }
    auto migrated = versions(old.url()), created = versions(fresh.url());
    ASSERT_EQ(migrated.size(), created.size());
    for (std::size_t i = 0; i < migrated.size(); ++i) EXPECT_EQ(migrated[i].first, created[i].first);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(migrated[i].second, 1767225600);
    expect_hot_lookups_indexed(old.url());
}
