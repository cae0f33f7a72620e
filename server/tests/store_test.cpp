// The server's stored data as earlier versions left it.
#include "config.hpp"
#include "store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace reveri {
namespace {

// Owns a folder for one database file, removed with whatever else was written there. Declare it
// before the Store, so that the store is destroyed before the folder goes.
class TempDatabase {
public:
    TempDatabase() {
        char tmpl[] = "/tmp/reveri-store-test-XXXXXX";
        if (mkdtemp(tmpl)) dir_ = tmpl;
    }
    ~TempDatabase() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path() const { return dir_ + "/reveri.db"; }

private:
    std::string dir_;
};

// Gives the first column of the first row. The text for no row differs from the values the tests
// expect, so a lost row fails the comparison.
std::string one_text(Store& store, const std::string& sql) {
    auto s = store.db().prepare(sql);
    return s.step() ? s.text(0) : std::string("(aucune ligne)");
}

// Writes rows with the former id through a current store, makes the file look old, then opens it
// again; the id must come back renamed in all four tables.
TEST(StoredData, RuzoStoredUnderItsFormerIdIsReadAsRuzo) {
    TempDatabase tmp;
    {
        // The block destroys this store before the same file is opened again.
        Store old(tmp.path());
        Account a = old.ensure_account("Alice", "Reveri", 1000);
        Account b = old.ensure_account("Bob", "Reveri", 1000);
        auto& db = old.db();
        db.prepare("UPDATE accounts SET appearance = 'byte' WHERE id = ?").bind(a.id).run();
        db.prepare("INSERT INTO conversations(uuid, account_id, appearance, created_at) VALUES('c1', ?, 'byte', 1000)")
            .bind(a.id)
            .run();
        // Conversation 1 is the row just inserted, the first in a new database.
        db.prepare("INSERT INTO messages(uuid, conversation_id, account_id, role, content, status, appearance, created_at, "
                   "updated_at) VALUES('m1', 1, ?, 'user', 'salut', 'completed', 'byte', 1000, 1000)")
            .bind(a.id)
            .run();
        db.prepare("INSERT INTO visits(uuid, to_account, from_account, appearance, companion_name, from_name, created_at) "
                   "VALUES('v1', ?, ?, 'byte', 'Reveri', 'Alice', 1000)")
            .bind(b.id, a.id)
            .run();
        // As a database the versions that wrote `byte` left: without the rename.
        db.exec("DELETE FROM schema_migrations WHERE version = 2");
    }
    // With the record of version 2 gone, opening applies that migration again, this time to rows
    // that hold `byte`.
    Store store(tmp.path());
    EXPECT_EQ(one_text(store, "SELECT appearance FROM accounts WHERE name = 'Alice'"), "ruzo");
    EXPECT_EQ(one_text(store, "SELECT appearance FROM conversations WHERE uuid = 'c1'"), "ruzo");
    EXPECT_EQ(one_text(store, "SELECT appearance FROM messages WHERE uuid = 'm1'"), "ruzo");
    EXPECT_EQ(one_text(store, "SELECT appearance FROM visits WHERE uuid = 'v1'"), "ruzo");
}

// A voice set for `byte` serves `ruzo` too, unless `ruzo` has its own; with neither, the default
// fr-fr+m3 is expected. Both names must give the same voice.
TEST(StoredData, AConfigurationNamingByteGivesRuzoItsVoice) {
    struct Case {
        const char* voices;
        const char* ruzo;
    };
    for (auto c : {Case{R"({"byte": "fr-fr+m9"})", "fr-fr+m9"},
                   Case{R"({"byte": "fr-fr+m9", "ruzo": "fr-fr+m5"})", "fr-fr+m5"},
                   Case{R"({})", "fr-fr+m3"}}) {
        auto parsed = parse_config(std::string(R"({"speech": {"voices": )") + c.voices + "}}");
        ASSERT_TRUE(parsed.config) << parsed.error;
        EXPECT_EQ(voice_for(*parsed.config, "ruzo"), c.ruzo) << c.voices;
        EXPECT_EQ(voice_for(*parsed.config, "byte"), c.ruzo) << c.voices;
    }
}

// A base_url alone is enough: the timeout falls back to 10 seconds and the model to llama-guard3.
// Without the section, moderation stays unset.
TEST(StoredData, AModerationModelIsConfiguredApartFromTheChatModel) {
    auto parsed = parse_config(R"({"assistant": {"moderation": {"base_url": "http://127.0.0.1:11434/v1"}}})");
    ASSERT_TRUE(parsed.config) << parsed.error;
    ASSERT_TRUE(parsed.config->moderation);
    EXPECT_EQ(parsed.config->moderation->timeout_seconds, 10);
    EXPECT_EQ(parsed.config->moderation->model, "llama-guard3");
    EXPECT_FALSE(parse_config("{}").config->moderation);
    // A model without a base_url and a timeout of 0 are both refused, and the error must name the
    // section concerned.
    for (const char* bad : {R"({"assistant": {"moderation": {"model": "garde"}}})",
                            R"({"assistant": {"moderation": {"base_url": "http://x", "timeout_seconds": 0}}})"}) {
        auto refused = parse_config(bad);
        EXPECT_FALSE(refused.config) << bad;
        EXPECT_NE(refused.error.find("assistant.moderation"), std::string::npos) << refused.error;
    }
}

}  // namespace
}  // namespace reveri
