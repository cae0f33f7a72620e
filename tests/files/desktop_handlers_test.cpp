// Opening links and folders and revealing files through the real desktop
// machinery: default handlers registered in the session's throw-away XDG
// folders, and a file manager on the session's private bus. Runs only inside
// scripts/headless.
#include "files/actions.h"
#include "files/commands.h"
#include "files/glib_ptr.h"
#include "hit/hit_regions.h"
#include "lib/app_handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace reveri::files {
namespace {

namespace fs = std::filesystem;

// Runs the file commands against a real session and watches what reaches the outside. A script
// registered as default handler appends each link or folder it is given to a record file, which
// the tests poll because handlers start on their own time. Reveals go over D-Bus to a fake file
// manager that serves from its own thread, while the test thread runs the main loop until the
// answer comes. The fixture skips every test outside the headless session and clears the record
// file before each one.
bool inHeadlessSession() { return std::getenv("REVERI_HEADLESS_HOME") != nullptr; }
// Call this only once inHeadlessSession() is true: a path cannot be built from the null pointer
// that getenv() returns for an unset variable.
fs::path home() { return fs::path(std::getenv("REVERI_HEADLESS_HOME")); }
fs::path recordFile() { return home() / "opened.txt"; }

// A handler for web and mail links and folders that writes down what it was given.
class RecorderHandler final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Outside the headless session this must write nothing, or it would replace the default
        // applications of whoever runs the tests.
        if (!inHeadlessSession()) return;
        const fs::path script = home() / "bin/reveri-test-recorder";
        fs::create_directories(script.parent_path());
        // The script appends, so successive openings add lines in the order they are written.
        // Quoting "$1" and printing it through %s keep characters such as & and % in a link
        // intact. The temporary stream closes at the end of the statement, so the script is
        // complete before it is made executable.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << recordFile().string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        const fs::path apps = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
        fs::create_directories(apps);
        std::ofstream(apps / "reveri-test-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Enregistreur\nNoDisplay=true\nExec=" << script.string()
            << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;inode/directory;\n";
        // The desktop entry only says that the recorder can open these types; this list makes it
        // the default for them.
        std::ofstream(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=reveri-test-recorder.desktop\n"
            << "x-scheme-handler/mailto=reveri-test-recorder.desktop\ninode/directory=reveri-test-recorder.desktop\n";
    }
};
// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the pointer and deletes it.
const auto* const kRecorder = ::testing::AddGlobalTestEnvironment(new RecorderHandler);

std::vector<std::string> recordedLines()
{
    // Before the first handler has run the file does not exist; the stream then fails to open and
    // the result is empty.
    std::ifstream in(recordFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Handlers start asynchronously: wait until they wrote `count` lines.
std::vector<std::string> waitForRecords(std::size_t count)
{
    // On expiry this returns the lines it has instead of failing, so callers must check the count
    // or the content themselves.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    auto lines = recordedLines();
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = recordedLines();
    }
    return lines;
}

// A handler may be given a folder as a path or as a file URI.
std::string asPath(const std::string& recorded)
{
    if (!recorded.starts_with("file://")) return recorded;
    // Decodes percent escapes as well as dropping the scheme. A URI that cannot be converted comes
    // back unchanged, so a failed comparison shows what was recorded.
    GCharPtr path(g_filename_from_uri(recorded.c_str(), nullptr, nullptr));
    return path ? std::string(path.get()) : recorded;
}

Answer run(Answer (*command)(const CommandArgs&, CommandContext&), Json args)
{
    NullApp app;
    hit::HitRegions regions;
    // The context refers to locals of this function, so this helper suits only commands that are
    // finished with it when they return. Those that answer later go through runLater().
    CommandContext context{app, regions};
    return command(CommandArgs(std::move(args)), context);
}

// Something that answers later, from this thread's main loop (as on the app's main thread).
Answer awaitAnswer(const std::function<void(AnswerLater)>& start)
{
    std::optional<Answer> answer;
    start([&](Answer a) { answer = std::move(a); });
    bool expired = false;
    // The timer bounds the wait and also wakes the loop below, whose iterations block until some
    // event arrives. Once it has fired, it has removed itself by returning G_SOURCE_REMOVE, so its
    // id may be removed by hand only if it has not expired.
    const guint guard = g_timeout_add_seconds(
        30, [](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &expired);
    while (!answer && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(guard);
    return answer.value_or(Answer::error("no answer in 30 s"));
}

Answer runLater(void (*command)(const CommandArgs&, CommandContext&, AnswerLater), Json args)
{
    NullApp app;
    hit::HitRegions regions;
    CommandContext context{app, regions};
    // awaitAnswer() returns only with an answer or after its time-out, which keeps app, regions
    // and context alive while the command works. The arguments are moved out, which is fine
    // because awaitAnswer() calls this function once.
    return awaitAnswer([&](AnswerLater later) { command(CommandArgs(std::move(args)), context, std::move(later)); });
}

// org.freedesktop.FileManager1 on its own connection and thread, recording
// ShowItems and answering it as told.
class FakeFileManager {
public:
    enum class Reply { Shown, Failed, ShownAfterSixSeconds, Never };
    void answerWith(Reply reply)
    {
        // The serving thread reads reply_ while handling a call, hence the lock. Set the reply
        // before starting the reveal it is meant for.
        std::lock_guard guard(lock_);
        reply_ = reply;
    }

    FakeFileManager()
    {
        thread_ = std::thread([this] { serve(); });
        std::unique_lock guard(lock_);
        // Waits until serve() has either got the name or failed. By then context_ and loop_ are
        // set, and the destructor needs both.
        changed_.wait(guard, [this] { return state_ != State::Starting; });
    }
    ~FakeFileManager()
    {
        // The serving thread has owned the context since it made it its default, so the quit is
        // queued and runs inside the loop. Even when it is sent before the loop has started, it is
        // not lost. The join then lets serve() finish its clean-up before the members go away.
        g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        thread_.join();
    }
    // Needs no lock: state_ settles before the constructor returns and is not written again.
    bool running() const { return state_ == State::Running; }

    std::vector<std::string> shownItems()
    {
        std::lock_guard guard(lock_);
        return shown_;
    }

private:
    enum class State { Starting, Running, Failed };

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        // Runs on the serving thread, since the object was registered while context_ was that
        // thread's default.
        auto* fm = static_cast<FakeFileManager*>(self);
        if (g_strcmp0(method, "ShowItems") == 0) {
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            // "as" allocates an iterator that must be freed below, while "&s" and the URIs read
            // from it are borrowed from the parameters; emplace_back() makes the copies that
            // outlive the call.
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            std::lock_guard guard(fm->lock_);
            const gchar* uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri)) fm->shown_.emplace_back(uri);
            g_variant_iter_free(uris);
            fm->changed_.notify_all();
            switch (fm->reply_) {
            // Leaves the switch for the empty reply at the end of the function. The other cases
            // return early, because an invocation must be answered only once.
            case Reply::Shown: break;
            case Reply::Failed:
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                           "Impossible de montrer cet élément");
                return;
            case Reply::Never:
                // Kept unanswered until the file manager goes away.
                fm->unanswered_.push_back(invocation);
                return;
            case Reply::ShownAfterSixSeconds: {
                // Longer than any time-out a caller might put on it.
                GSource* later = g_timeout_source_new_seconds(6);
                g_source_set_callback(later, [](gpointer call) -> gboolean {
                    g_dbus_method_invocation_return_value(static_cast<GDBusMethodInvocation*>(call), nullptr);
                    return G_SOURCE_REMOVE;
                }, invocation, nullptr);
                g_source_attach(later, g_main_context_get_thread_default());
                g_source_unref(later);
                return;
            }
            }
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    void serve()
    {
        context_ = g_main_context_new();
        // Must come before the object is registered: GDBus delivers method calls to the context
        // that is the thread's default at that moment.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, false);
        GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        // A connection of its own makes the fake a separate peer on the bus, where
        // g_bus_get_sync() would hand back the one shared by the whole process. The message-bus
        // flag makes it introduce itself to the bus, which is required before it can request a
        // name.
        GObjectPtr<GDBusConnection> bus(
            address ? g_dbus_connection_new_for_address_sync(
                          address.get(),
                          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                          nullptr, nullptr, nullptr)
                    : nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
            "</method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeFileManager::onCall, nullptr, nullptr, {}};
        bool owned = false;
        // The object is exported before the name is requested, so a caller that finds the name
        // also finds the object behind it.
        if (bus && node &&
            g_dbus_connection_register_object(bus.get(), "/org/freedesktop/FileManager1", node->interfaces[0],
                                              &vtable, this, nullptr, nullptr) > 0) {
            GVariantPtr reply(g_dbus_connection_call_sync(
                bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
            // Stays 0 when the request fails, so a missing reply counts as not owning the name.
            guint32 result = 0;
            if (reply) g_variant_get(reply.get(), "(u)", &result);
            owned = result == 1; // primary owner
        }
        {
            std::lock_guard guard(lock_);
            state_ = owned ? State::Running : State::Failed;
            changed_.notify_all();
        }
        // Entered after a failure too, so that the destructor can stop the thread in the same way
        // in both states.
        g_main_loop_run(loop_);
        // The loop has ended, so no new call can be added while the held ones are answered. Each
        // reply gives up the invocation kept since onCall(), and it has to happen while the
        // connection is still open.
        for (GDBusMethodInvocation* call : unanswered_) g_dbus_method_invocation_return_value(call, nullptr);
        if (bus) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
        if (node) g_dbus_node_info_unref(node);
        bus.reset();
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    // Guards reply_ and shown_, which the test thread and the serving thread both use, and the
    // change of state_ that the constructor waits for.
    std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::Starting;
    Reply reply_ = Reply::Shown;
    std::vector<std::string> shown_;
    std::vector<GDBusMethodInvocation*> unanswered_; // the serving thread's only
};

class DesktopHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inHeadlessSession()) GTEST_SKIP() << "needs scripts/headless";
        // Each test counts recorded lines from zero; a file that is not there is no error.
        fs::remove(recordFile());
    }
};

TEST_F(DesktopHandlers, OpensWebAndMailLinksWithTheDefaultHandler)
{
    const std::string web = "https://exemple.fr/factures?annee=2024&mois=mars";
    const std::string mail = "mailto:ami@exemple.fr?subject=Bonjour";
    ASSERT_TRUE(run(&openExternalCommand, {{"url", web}}).ok());
    // Waiting here before the mail link is opened fixes the order of the two lines, since two
    // handlers started together could write in either order.
    ASSERT_EQ(waitForRecords(1), std::vector<std::string>{web});
    ASSERT_TRUE(run(&openExternalCommand, {{"url", mail}}).ok());
    EXPECT_EQ(waitForRecords(2), (std::vector<std::string>{web, mail}));
    EXPECT_EQ(run(&openExternalCommand, {{"url", "http://exemple.fr"}}).error(), "Ce lien ne peut pas être ouvert.");
}

TEST_F(DesktopHandlers, OpensAUserFolder)
{
    ASSERT_TRUE(run(&openFolderCommand, {{"kind", "downloads"}}).ok());
    const auto lines = waitForRecords(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(fs::path(asPath(lines[0])), fs::canonical(home() / "Téléchargements"));
    EXPECT_EQ(run(&openFolderCommand, {{"kind", "Documents"}}).error(), "Dossier inconnu.");
}

TEST_F(DesktopHandlers, RevealsWithTheFileManagerOrOpensTheFolder)
{
    // The folder is made canonical because search results and revealed paths are, and they are
    // compared as text below.
    const fs::path file = fs::canonical(home() / "Documents") / "Factures" / "facture eau.pdf";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";

    // The file is found through the session's user folders, then revealed.
    const Answer found = run(&findFilesCommand, {{"query", "Factures eau"}});
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found.value().size(), 1u);
    EXPECT_EQ(found.value()[0]["path"], file.string());
    EXPECT_EQ(found.value()[0]["folder"], "Documents/Factures");

    // The folder opens only when the file manager cannot show the item: none
    // on the bus, or it answers with an error; never beside a success, late or not.
    using enum FakeFileManager::Reply;
    struct Case {
        const char* what;
        std::optional<FakeFileManager::Reply> fileManager; // none: no file manager on the bus
        bool folderOpened;
    };
    // The order matters. The case without a file manager must come first, since the fake stays on
    // the bus once created. A case that opens the folder must come last, so that its line closes
    // the record. In all, the fake sees four calls and the folder opens three times.
    const Case cases[] = {
        {"no file manager", std::nullopt, true},
        {"shown", Shown, false},
        {"refused by the file manager", Failed, true},
        {"shown after six seconds", ShownAfterSixSeconds, false},
        {"refused again, after everything else", Failed, true},
    };
    const std::string parent = file.parent_path().string();
    // The file manager is given a URI, not a path, so the space in the file name is expected as
    // %20.
    GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    std::unique_ptr<FakeFileManager> fileManager;
    std::vector<std::string> expectedFolders;
    std::size_t expectedShown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fileManager && !fileManager) {
            fileManager = std::make_unique<FakeFileManager>();
            ASSERT_TRUE(fileManager->running());
        }
        if (c.fileManager) {
            fileManager->answerWith(*c.fileManager);
            ++expectedShown;
        }
        const Answer answer = runLater(&revealFileCommand, {{"path", file.string()}});
        // Opening the folder instead counts as success, so the answer is ok in all five cases and
        // only the records tell them apart.
        EXPECT_TRUE(answer.ok()) << answer.error();
        if (fileManager) {
            const auto shown = fileManager->shownItems();
            // The total grows by one per case, so a call that is repeated or missing shows up in
            // the case where it happens.
            ASSERT_EQ(shown.size(), expectedShown);
            EXPECT_EQ(shown.back(), uri.get());
        }
        if (c.folderOpened) expectedFolders.push_back(parent);
    }
    // Handlers write down asynchronously: the last fallback's line comes after any stray one.
    const auto lines = waitForRecords(expectedFolders.size());
    std::vector<std::string> opened;
    for (const auto& line : lines) opened.push_back(fs::path(asPath(line)).string());
    EXPECT_EQ(opened, expectedFolders);

    // The user folder itself is a search root, and the configuration file lies outside all roots;
    // both are refused although they exist.
    EXPECT_EQ(runLater(&revealFileCommand, {{"path", (home() / "Documents").string()}}).error(),
              "Ce fichier ne peut pas être montré.");
    EXPECT_EQ(runLater(&revealFileCommand, {{"path", (home() / ".config/user-dirs.dirs").string()}}).error(),
              "Ce fichier ne peut pas être montré.");
}

// A file manager that takes the call and never answers (hung, or stopped
// half-way) does not leave the reveal pending: after the time-out its folder
// opens, as when the call fails.
TEST_F(DesktopHandlers, AFileManagerThatNeverAnswersGivesWayToTheFolder)
{
    const fs::path file = fs::canonical(home() / "Documents") / "Devoirs" / "rédaction.odt";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.running());
    fileManager.answerWith(FakeFileManager::Reply::Never);

    // A time-out of 300 ms keeps the test short. It is set on an opener built here, so the test
    // calls revealFile() directly instead of going through the command.
    const auto opener = makeDesktopOpener(std::chrono::milliseconds(300));
    const Answer answer = awaitAnswer(
        [&](AnswerLater later) { revealFile(file.string(), searchRoots(), *opener, std::move(later)); });
    EXPECT_TRUE(answer.ok()) << answer.error();
    // Shows that the file manager did receive the call, so the folder opened because no answer
    // came and not because nobody was on the bus.
    EXPECT_EQ(fileManager.shownItems().size(), 1u);
    const auto lines = waitForRecords(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(fs::path(asPath(lines[0])), file.parent_path());
}

} // namespace
} // namespace reveri::files
