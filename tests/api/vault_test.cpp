// Against the real Secret Service: run inside scripts/headless (a private
// session bus with an unlocked keyring), except VaultUnreachable, which runs
// with no bus at all.
#include "api/commands.h"
#include "api/vault.h"
#include "lib/app_handle.h"
#include "lib/dispatcher.h"
#include "lib/thread_pool_executor.h"
#include "hit/hit_regions.h"
#include "test_support.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <deque>
#include <map>
#include <thread>

namespace {

using namespace reveri;
using apitest::reply;

struct Bridge {
    NullApp app;
    hit::HitRegions regions;
    ThreadPoolExecutor executor{16};
    Dispatcher dispatcher{programCommands(), CommandContext{app, regions}, executor};

    // Runs one command and waits for its reply.
    Answer call(std::string_view name, const Json& args = Json::object())
    {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Answer> answer;
        EXPECT_TRUE(dispatcher.dispatch(name, args, [&](const Answer& a) {
            std::lock_guard lock(m);
            answer = a;
            cv.notify_one();
        }));
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return answer.has_value(); });
        return *answer;
    }
};

// The item as another tool would look it up (schema name not required).
const SecretSchema kAnyTokenSchema = {
    "fr.reveri.desktop.Token", SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(VaultSecretService, StoresReplacesAndForgetsOneItem)
{
    auto vault = api::makeSecretServiceVault();
    auto entry = vault->open();
    ASSERT_TRUE(entry.ok()) << entry.error();
    (void)entry.value()->forget();
    EXPECT_EQ(entry.value()->read().kind, api::TokenRead::Kind::NoEntry);
    EXPECT_EQ(entry.value()->forget().kind, api::VaultOutcome::Kind::NoEntry);

    ASSERT_EQ(entry.value()->store("first").kind, api::VaultOutcome::Kind::Done);
    ASSERT_EQ(entry.value()->store("second é").kind, api::VaultOutcome::Kind::Done);
    // A fresh handle reads what the store holds now: nothing is cached.
    auto again = vault->open();
    ASSERT_TRUE(again.ok());
    const api::TokenRead read = again.value()->read();
    EXPECT_EQ(read.kind, api::TokenRead::Kind::Found);
    EXPECT_EQ(read.text, "second é");

    // One item, under the attributes other tools look it up by.
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(&kAnyTokenSchema, nullptr, &error, "service", "Reveri Desktop",
                                               "account", "api-token", nullptr);
    ASSERT_EQ(error, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, "second é");
    secret_password_free(found);

    ASSERT_EQ(entry.value()->store("  \t ").kind, api::VaultOutcome::Kind::Done);
    EXPECT_EQ(api::tokenPresent(*entry.value()).value(), false);
    EXPECT_EQ(entry.value()->forget().kind, api::VaultOutcome::Kind::Done);
    EXPECT_EQ(api::tokenPresent(*entry.value()).value(), false);
}

std::unique_ptr<api::TokenEntry> openEntry(const std::string& profile)
{
    auto entry = api::makeSecretServiceVault(profile)->open();
    EXPECT_TRUE(entry.ok()) << entry.error();
    return entry.ok() ? std::move(entry.value()) : nullptr;
}

std::string readText(api::TokenEntry& entry)
{
    const api::TokenRead read = entry.read();
    switch (read.kind) {
    case api::TokenRead::Kind::Found: return read.text;
    case api::TokenRead::Kind::NoEntry: return "(none)";
    case api::TokenRead::Kind::Failed: break;
    }
    return "(failed: " + read.text + ")";
}

// The store replaces or deletes every item that carries the attributes asked
// for, so both orders of writing are tried.
TEST(VaultSecretService, ProfilesNeverReadReplaceNorForgetEachOthersToken)
{
    const std::vector<std::string> profiles = {"", "demo", "demo-2"};
    for (const auto& first : profiles) {
        for (const auto& second : profiles) {
            if (first == second) continue;
            SCOPED_TRACE("'" + first + "' then '" + second + "'");
            auto a = openEntry(first), b = openEntry(second);
            ASSERT_TRUE(a && b);
            (void)a->forget();
            (void)b->forget();

            ASSERT_EQ(a->store("token " + first).kind, api::VaultOutcome::Kind::Done);
            EXPECT_EQ(readText(*b), "(none)");
            EXPECT_EQ(b->forget().kind, api::VaultOutcome::Kind::NoEntry);
            ASSERT_EQ(b->store("token " + second).kind, api::VaultOutcome::Kind::Done);
            EXPECT_EQ(readText(*a), "token " + first);
            EXPECT_EQ(readText(*b), "token " + second);

            EXPECT_EQ(a->forget().kind, api::VaultOutcome::Kind::Done);
            EXPECT_EQ(readText(*a), "(none)");
            EXPECT_EQ(readText(*b), "token " + second);
            EXPECT_EQ(b->forget().kind, api::VaultOutcome::Kind::Done);
        }
    }

    // The user's own token stays where other tools and earlier versions look for it.
    auto own = openEntry("");
    auto demo = openEntry("demo");
    ASSERT_TRUE(own && demo);
    ASSERT_EQ(demo->store("demo token").kind, api::VaultOutcome::Kind::Done);
    ASSERT_EQ(own->store("own token").kind, api::VaultOutcome::Kind::Done);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(&kAnyTokenSchema, nullptr, &error, "service", "Reveri Desktop",
                                               "account", "api-token", nullptr);
    ASSERT_EQ(error, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, "own token");
    secret_password_free(found);
    (void)own->forget();
    (void)demo->forget();

    // An unusable profile name reaches no item at all.
    const auto unusable = api::makeSecretServiceVault(std::nullopt)->open();
    ASSERT_FALSE(unusable.ok());
    EXPECT_FALSE(unusable.error().empty());
}

TEST(VaultSecretService, CommandsPairRequestConcurrentlyAndUnpair)
{
    std::atomic<int> inFlight{0}, maxInFlight{0};
    std::mutex m;
    std::condition_variable enough;
    apitest::ScriptedServer server(
        [&](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/api/v1/pairing/exchange") return reply(res, 200, R"({"data":{"token":"vault-token"}})");
            if (req.path == "/api/v1/device") return reply(res, 204, "");
            // Hold each request until several overlap (bounded, in case fewer ever do).
            const int now = ++inFlight;
            maxInFlight = std::max(maxInFlight.load(), now);
            {
                std::unique_lock lock(m);
                enough.notify_all();
                enough.wait_for(lock, std::chrono::seconds(5), [&] { return maxInFlight >= 8; });
            }
            --inFlight;
            const std::string n = req.path.substr(req.path.rfind('/') + 1);
            reply(res, 200, Json{{"n", std::stoi(n)}, {"auth", req.get_header_value("Authorization")}}.dump());
        },
        64);
    Bridge bridge;
    (void)bridge.call("unpair");
    EXPECT_EQ(bridge.call("is_paired").value(), false);
    EXPECT_EQ(bridge.call("api_request", {{"method", "GET"}, {"path", "/api/v1/me"}, {"body", nullptr}}).error(),
              "UNAUTHENTICATED");
    ASSERT_TRUE(bridge.call("set_api_url", {{"url", server.address()}}).ok());
    EXPECT_EQ(bridge.call("get_api_url").value(), server.address());

    const Answer paired = bridge.call("pair", {{"code", "CODE"}, {"deviceName", "Test"}});
    ASSERT_TRUE(paired.ok()) << paired.error();
    EXPECT_EQ(bridge.call("is_paired").value(), true);

    constexpr int kCalls = 50;
    std::map<int, Answer> answers;
    std::condition_variable done;
    for (int i = 0; i < kCalls; ++i) {
        bridge.dispatcher.dispatch(
            "api_request", {{"method", "get"}, {"path", "/api/v1/items/" + std::to_string(i)}, {"body", nullptr}},
            [&, i](const Answer& a) {
                std::lock_guard lock(m);
                answers.emplace(i, a);
                done.notify_all();
            });
    }
    {
        std::unique_lock lock(m);
        done.wait(lock, [&] { return answers.size() == kCalls; });
    }
    for (const auto& [i, a] : answers) {
        ASSERT_TRUE(a.ok()) << i << ": " << a.error();
        EXPECT_EQ(a.value(), (Json{{"n", i}, {"auth", "Bearer vault-token"}}));
    }
    EXPECT_GE(maxInFlight.load(), 8);

    EXPECT_EQ(bridge.call("unpair").value(), true);
    EXPECT_EQ(bridge.call("is_paired").value(), false);
    EXPECT_EQ(bridge.call("unpair").value(), false); // nothing stored: still a success
}

// The process keeps its keyring session between reads; a keyring that was
// restarted underneath has forgotten it, and the next read opens a new one.
TEST(VaultRestart, AKeyringRestartedUnderARunningProcessStillGivesTheToken)
{
    const char* password = std::getenv("REVERI_KEYRING_PASSWORD");
    ASSERT_NE(password, nullptr) << "needs the session keyring's password";
    auto entry = openEntry("");
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->store("before the restart").kind, api::VaultOutcome::Kind::Done);
    ASSERT_EQ(readText(*entry), "before the restart");

    const std::string replace = "printf '%s' '" + std::string(password) +
                                "' | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1";
    ASSERT_EQ(std::system(replace.c_str()), 0);
    // The new daemon takes the bus name a moment after it starts; the bus's
    // news of it reaches libsecret through the main loop, which the app runs.
    bool back = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !back && std::chrono::steady_clock::now() < deadline;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(&kAnyTokenSchema, nullptr, &error, "service", "Reveri Desktop",
                                                   "account", "api-token", nullptr);
        back = found != nullptr;
        secret_password_free(found);
        if (error) g_error_free(error);
        std::this_thread::yield();
    }
    ASSERT_TRUE(back) << "the keyring did not come back";
    // The first read after the restart already succeeds.
    EXPECT_EQ(readText(*entry), "before the restart");
    EXPECT_EQ(entry->forget().kind, api::VaultOutcome::Kind::Done);
}

// Stores `token`, then locks the default collection.
void storeThenLock(const std::string& token)
{
    auto vault = api::makeSecretServiceVault();
    auto entry = vault->open();
    ASSERT_TRUE(entry.ok()) << entry.error();
    const auto stored = entry.value()->store(token);
    ASSERT_EQ(stored.kind, api::VaultOutcome::Kind::Done) << stored.description;

    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    GList objects{collection, nullptr, nullptr};
    ASSERT_GE(secret_service_lock_sync(service, &objects, nullptr, nullptr, &error), 1);
    g_object_unref(collection);
    g_object_unref(service);
}

TEST(VaultLocked, LockedKeyringIsAVaultFailureNotAnEmptyVault)
{
    storeThenLock("tok");

    // No prompt can be shown in this session: asking to unlock leaves it locked.
    Bridge bridge;
    const std::string locked = "le trousseau par défaut est verrouillé";
    EXPECT_EQ(bridge.call("is_paired").error(), "Lecture du coffre impossible : " + locked);
    EXPECT_EQ(bridge.call("api_request", {{"method", "GET"}, {"path", "/api/v1/me"}, {"body", nullptr}}).error(),
              "UNAUTHENTICATED");
    EXPECT_EQ(bridge.call("unpair").error(), "Déconnexion impossible : " + locked);
}

TEST(VaultUnreachable, EveryCallerReportsTheVaultUnusable)
{
    Bridge bridge;
    const std::string prefix = "Coffre sécurisé inaccessible : ";
    for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
             {"is_paired", Json::object()},
             {"unpair", Json::object()},
             {"api_request", {{"method", "GET"}, {"path", "/api/v1/me"}, {"body", nullptr}}},
             {"speak", {{"messageUuid", "123e4567-e89b-12d3-a456-426614174000"}, {"appearance", nullptr}}},
         }) {
        const Answer answer = bridge.call(name, args);
        ASSERT_FALSE(answer.ok()) << name;
        EXPECT_TRUE(answer.error().starts_with(prefix)) << name << ": " << answer.error();
        EXPECT_GT(answer.error().size(), prefix.size()) << name;
    }
    // The path check still comes first.
    EXPECT_EQ(bridge.call("api_request", {{"method", "GET"}, {"path", "/x"}, {"body", nullptr}}).error(),
              "Chemin d'API refusé.");

    apitest::ScriptedServer server([](auto&, auto& res) { reply(res, 200, R"({"data":{"token":"t"}})"); });
    ASSERT_TRUE(bridge.call("set_api_url", {{"url", server.address()}}).ok());
    const Answer pair = bridge.call("pair", {{"code", "C"}, {"deviceName", ""}});
    EXPECT_TRUE(pair.error().starts_with(prefix)) << pair.error();
}

// --- the unlock prompt, answered by a stand-in for the user --------------------

// Counts the Secret Service Unlock calls this process sends. The count is a
// constant-initialised static touched only atomically: the bus's filter thread
// learns of it through GLib's own locks, which a race detector cannot see.
class UnlockCalls {
public:
    UnlockCalls() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
    {
        count_.store(0);
        filter_ = g_dbus_connection_add_filter(bus_, &UnlockCalls::see, nullptr, nullptr);
    }
    ~UnlockCalls()
    {
        g_dbus_connection_remove_filter(bus_, filter_);
        g_object_unref(bus_);
    }
    int take() { return count_.exchange(0); }

private:
    static GDBusMessage* see(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
    {
        if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
            g_strcmp0(g_dbus_message_get_interface(message), "org.freedesktop.Secret.Service") == 0 &&
            g_strcmp0(g_dbus_message_get_member(message), "Unlock") == 0)
            ++count_;
        return message;
    }
    GDBusConnection* bus_;
    guint filter_ = 0;
    static inline std::atomic<int> count_{0};
};

// Answers every unlock prompt that appears on the display: cancels it, or
// types `password` and confirms. Runs until destroyed.
class PromptAnswerer {
public:
    explicit PromptAnswerer(std::optional<std::string> password)
    {
        // The keyring starts its prompter through the bus, which must know the display.
        const std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
        EXPECT_EQ(std::system(("dbus-update-activation-environment DISPLAY=" + display).c_str()), 0);
        // A prompt can show before its field takes keys: the answer is given again (the field
        // cleared first) until the prompt goes away.
        const std::string answer = password ? "xdotool key ctrl+a BackSpace; xdotool type --delay 5 "
                                              "\"$REVERI_PROMPT_PASSWORD\"; xdotool key Return"
                                            : "xdotool key Escape";
        const std::string script =
            "while :; do for w in $(xdotool search --onlyvisible --class gcr-prompter 2>/dev/null); do "
            "while xdotool search --onlyvisible --class gcr-prompter 2>/dev/null | grep -qx \"$w\"; do "
            "xdotool windowfocus --sync \"$w\" 2>/dev/null && { " + answer + "; }; "
            "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do "
            "xdotool search --onlyvisible --class gcr-prompter 2>/dev/null | grep -qx \"$w\" || break; "
            "sleep 0.05; done; "
            "done; done; sleep 0.05; done";
        if (password) g_setenv("REVERI_PROMPT_PASSWORD", password->c_str(), true);
        const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
        EXPECT_EQ(posix_spawnp(&pid_, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    }
    ~PromptAnswerer()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

const Json kGetMe = {{"method", "GET"}, {"path", "/api/v1/me"}, {"body", nullptr}};

TEST(VaultUnlockPrompt, CancelledPromptIsAskedOncePerCommandThenTheLockedTexts)
{
    apitest::ScriptedServer server([](auto&, auto& res) { reply(res, 200, "{}"); });
    storeThenLock("tok");
    PromptAnswerer cancel(std::nullopt);
    UnlockCalls unlocks;
    Bridge bridge;
    ASSERT_TRUE(bridge.call("set_api_url", {{"url", server.address()}}).ok());

    const std::string locked = "le trousseau par défaut est verrouillé";
    EXPECT_EQ(bridge.call("is_paired").error(), "Lecture du coffre impossible : " + locked);
    EXPECT_EQ(unlocks.take(), 1);
    EXPECT_EQ(bridge.call("api_request", kGetMe).error(), "UNAUTHENTICATED");
    EXPECT_EQ(unlocks.take(), 1);
    // Reading and then forgetting the token: still one prompt.
    EXPECT_EQ(bridge.call("unpair").error(), "Déconnexion impossible : " + locked);
    EXPECT_EQ(unlocks.take(), 1);
    EXPECT_TRUE(server.received().empty());
}

TEST(VaultUnlockPrompt, AnsweredPromptLetsTheCommandGoOn)
{
    const char* password = g_getenv("REVERI_KEYRING_PASSWORD");
    if (!password) GTEST_SKIP() << "REVERI_KEYRING_PASSWORD: the session keyring's password";
    apitest::ScriptedServer server([](const httplib::Request& req, httplib::Response& res) {
        reply(res, 200, Json{{"auth", req.get_header_value("Authorization")}}.dump());
    });
    PromptAnswerer user{std::string(password)}; // storing may already need it
    storeThenLock("unlocked-token");
    UnlockCalls unlocks;
    Bridge bridge;
    ASSERT_TRUE(bridge.call("set_api_url", {{"url", server.address()}}).ok());

    const Answer answer = bridge.call("api_request", kGetMe);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), (Json{{"auth", "Bearer unlocked-token"}}));
    EXPECT_EQ(unlocks.take(), 1);
    EXPECT_EQ(bridge.call("is_paired").value(), true);
    EXPECT_EQ(unlocks.take(), 0); // unlocked now: nothing more to ask
}

} // namespace
