// Start at login through the XDG autostart entry.
#include "platform/desktop_exec.h"
#include "platform/linux/autostart.h"
#include "../files/temp_tree.h"

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace reveri::platform {
namespace {

using files::testing::TempTree;

// Runs a shell command and returns its standard output. When the pipe cannot be opened, status
// keeps the caller's value, so callers should start it at something other than 0.
std::string run(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buf[512];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    // pclose waits for the command and gives its wait status, which is 0 only after a normal exit
    // with code 0.
    status = pclose(pipe);
    return output;
}

// A file that cannot be opened reads as an empty string; here the text mostly serves to explain a
// failed check.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a desktop would run for the entry: the program and its arguments.
std::vector<std::string> launchedArgv(const std::string& entryPath)
{
    // GLib gives null for an entry it cannot load, including one whose program is not found as an
    // executable. The result is then an empty list, which no expected argv equals.
    std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
        g_desktop_app_info_new_from_filename(entryPath.c_str()), &g_object_unref);
    if (!info) return {};
    const char* commandLine = g_app_info_get_commandline(G_APP_INFO(info.get()));
    gchar** argv = nullptr;
    // The command line still carries its quoting; splitting it by shell rules turns a quoted path
    // with spaces back into one argument.
    if (!commandLine || !g_shell_parse_argv(commandLine, nullptr, &argv, nullptr)) return {};
    std::vector<std::string> result;
    for (gchar** a = argv; *a; ++a) result.emplace_back(*a);
    // The strings were copied into the result, so the array GLib allocated can be released here.
    g_strfreev(argv);
    return result;
}

// Takes each executable path through the whole cycle: absent, enabled, validated by an outside
// tool, read back through GLib, then removed. The rounds share one config folder, so the removal
// also gives the next round its clean start.
TEST(Autostart, EnableWritesAValidEntryAndDisableRemovesIt)
{
    TempTree t;
    // The names go from plain, to a folder with spaces, to characters that are special in a shell,
    // in Exec quoting or in key-file escapes.
    for (const std::string name : {"reveri", "Mes programmes/Reveri Desktop", "étrange \"$nom\" `x` (1) & \\ fin"}) {
        const std::string executable = t.file("bin/" + name).string();
        // GLib refuses to load an entry whose program is not executable, so without this bit
        // launchedArgv would return nothing.
        std::filesystem::permissions(executable, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
        const std::string config = (t / "config").string();
        Autostart autostart(config, executable);
        EXPECT_EQ(autostart.entryPath(), config + "/autostart/fr.reveri.desktop.desktop");
        EXPECT_FALSE(autostart.isEnabled()) << name;

        ASSERT_EQ(autostart.enable(), std::nullopt) << name;
        EXPECT_TRUE(autostart.isEnabled()) << name;
        // Starting at -1 makes the status check fail if the validator's pipe never opens.
        int status = -1;
        const std::string report = run("desktop-file-validate '" + autostart.entryPath() + "' 2>&1", status);
        EXPECT_EQ(status, 0) << name << "\n" << report << readFile(autostart.entryPath());
        // Warnings can be printed while the exit status stays 0, so the report, with stderr folded
        // in, must be empty too.
        EXPECT_EQ(report, "") << name;
        // Exactly one element is expected: a quoting mistake would split the path or alter its
        // characters.
        EXPECT_EQ(launchedArgv(autostart.entryPath()), std::vector<std::string>{executable})
            << name << "\n" << readFile(autostart.entryPath());

        ASSERT_EQ(autostart.disable(), std::nullopt) << name;
        EXPECT_FALSE(autostart.isEnabled()) << name;
        EXPECT_FALSE(std::filesystem::exists(autostart.entryPath())) << name;
        EXPECT_EQ(autostart.disable(), std::nullopt) << "disabling twice is fine";
    }
}

// Percent doubling and quoting are independent: "/opt/100%/reveri" only has its % doubled,
// "/opt/Mon dossier/reveri" is only quoted, and "/opt/50% off/reveri" needs both. Inside the
// quotes, dollar, backtick, double quote and backslash each gain a backslash.
TEST(ExecValueFor, QuotesOnlyWhenNeeded)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/reveri", "/usr/bin/reveri"},
        {"/opt/100%/reveri", "/opt/100%%/reveri"}, // % starts field codes
        {"/opt/Mon dossier/reveri", "\"/opt/Mon dossier/reveri\""},
        {"/opt/a$b/re`v\"e\\ri", "\"/opt/a\\$b/re\\`v\\\"e\\\\ri\""},
        {"/opt/50% off/reveri", "\"/opt/50%% off/reveri\""},
    };
    for (const auto& [path, exec] : cases) EXPECT_EQ(execValueFor(path), exec) << path;
}

// With no executable given, the entry must name the running program, here the test binary itself,
// which /proc/self/exe resolves to.
TEST(Autostart, DefaultsToThisExecutable)
{
    TempTree t;
    Autostart autostart((t / "config").string());
    ASSERT_EQ(autostart.enable(), std::nullopt);
    const auto argv = launchedArgv(autostart.entryPath());
    ASSERT_EQ(argv.size(), 1u);
    EXPECT_EQ(std::filesystem::path(argv[0]), std::filesystem::canonical("/proc/self/exe"));
}

TEST(Autostart, EntriesSwitchedOffByTheDesktopReadAsDisabled)
{
    TempTree t;
    Autostart autostart((t / "config").string(), "/usr/bin/reveri");
    // Each of these keys alone turns the entry off, although its Exec line still names the right
    // program.
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        ASSERT_EQ(autostart.enable(), std::nullopt);
        // Append mode keeps the entry that enable() wrote. The temporary stream closes at the end
        // of the statement, so the line is on disk before isEnabled() reads it.
        std::ofstream(autostart.entryPath(), std::ios::app) << line << "\n";
        EXPECT_FALSE(autostart.isEnabled()) << line;
        // Enabling has to rewrite the whole file; if the appended line survived, the next check
        // would still read as disabled.
        ASSERT_EQ(autostart.enable(), std::nullopt) << "enabling again replaces it";
        EXPECT_TRUE(autostart.isEnabled()) << line;
    }
}

TEST(Autostart, ReportsAFolderItCannotWrite)
{
    TempTree t;
    t.file("config/autostart"); // a file where the folder should be
    Autostart autostart((t / "config").string(), "/usr/bin/reveri");
    // The folder cannot be created because a plain file holds its name, so enable() returns a
    // message rather than nullopt.
    const auto failure = autostart.enable();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("Démarrage automatique impossible : ")) << *failure;
    EXPECT_FALSE(autostart.isEnabled());
}

// A field code standing alone, such as %U, adds no argument, whereas "" adds an empty one. Within
// a word the code just drops out: --file=%f becomes --file=, and %%done becomes %done.
TEST(ExecArguments, ReadsQuotingAndFieldCodesAsADesktopDoes)
{
    using Args = std::optional<std::vector<std::string>>;
    // The nullopt rows are those with no usable program: blank text, an unclosed quote, an empty
    // first word or a leading field code.
    const std::pair<const char*, Args> cases[] = {
        {"/usr/bin/reveri", Args{{"/usr/bin/reveri"}}},
        {"  /usr/bin/reveri   %U ", Args{{"/usr/bin/reveri"}}},
        {"/usr/bin/reveri --file=%f %%done \"\"", Args{{"/usr/bin/reveri", "--file=", "%done", ""}}},
        {"\"/opt/Mon dossier/reveri\" --a", Args{{"/opt/Mon dossier/reveri", "--a"}}},
        {"\"/opt/a\\$b/re\\`v\\\"e\\\\ri\"", Args{{"/opt/a$b/re`v\"e\\ri"}}},
        {"\"/opt/50%% off/reveri\"", Args{{"/opt/50% off/reveri"}}},
        {"/opt/\"Mon dossier\"/reveri", Args{{"/opt/Mon dossier/reveri"}}},
        {"%U /usr/bin/reveri", std::nullopt}, // a field code cannot be the program
        {"\"/opt/sans fin/reveri", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"\"\" /usr/bin/reveri", std::nullopt},
    };
    for (const auto& [exec, arguments] : cases) EXPECT_EQ(execArguments(exec), arguments) << exec;

    // What enable() writes reads back as the executable alone.
    for (const std::string path : {"/usr/bin/reveri", "/opt/100%/reveri", "/opt/a$b/re`v\"e\\ri (1) & x"})
        EXPECT_EQ(execArguments(execValueFor(path)), std::vector<std::string>{path}) << path;
}

// Hand-written entries show that the program is compared as a resolved file, not as text: a link
// or a bare name found through PATH counts, while a different file with the same name does not.
TEST(Autostart, EnabledOnlyWhenTheEntryStartsThisExecutable)
{
    TempTree t;
    const std::string executable = t.file("bin/reveri").string();
    std::filesystem::permissions(executable, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    // Same file name in another folder, so a comparison by name alone would wrongly accept it.
    t.file("Mes programmes/reveri");
    t.link("liens/reveri", executable);
    t.file("bin/autre");
    // Made executable so that "Exec=autre" is refused for being another program, not for being
    // impossible to run.
    std::filesystem::permissions(t / "bin/autre", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const std::string root = t.root().string();

    // Exec lines as stored in the file (key-file escapes included).
    const std::pair<std::string, bool> cases[] = {
        {"Exec=" + executable, true},
        {"Exec=" + executable + " %U", true},
        {"Exec=\"" + executable + "\" --minimized", true},
        {"Exec=" + root + "/liens/reveri", true},             // a link to it
        {"Exec=reveri", true},                                // found through PATH
        {"Exec=" + root + "/bin/autre", false},
        {"Exec=autre", false},
        {"Exec=\"" + root + "/Mes programmes/reveri\"", false}, // another copy
        {"Exec=" + root + "/Mes programmes/reveri", false},      // unquoted: the program is ".../Mes"
        {"Exec=env " + executable, false},
        {"Exec=%f " + executable, false},
        {"Exec=\"" + executable, false},
        {"Exec=", false},
        {"Name=Reveri", false}, // no Exec at all
    };
    // PATH belongs to the whole process, so it is saved here and put back after the loop for the
    // tests that follow.
    const std::string savedPath = g_getenv("PATH") ? g_getenv("PATH") : "";
    // With only this bin folder on PATH, the bare names "reveri" and "autre" resolve to the files
    // made above, whatever the machine has installed.
    g_setenv("PATH", (root + "/bin").c_str(), true);
    Autostart autostart((t / "config").string(), executable);
    // enable() is never called in this test, so the folder has to be made by hand before the
    // entries can be written.
    std::filesystem::create_directories(std::filesystem::path(autostart.entryPath()).parent_path());
    for (const auto& [line, enabled] : cases) {
        // Opening the stream truncates the file, so each round sees one case line and nothing from
        // the round before.
        std::ofstream(autostart.entryPath()) << "[Desktop Entry]\nType=Application\nName=Reveri\n" << line << "\n";
        // A non-fatal check lets the loop finish after a mismatch, so the PATH restore below is
        // still reached.
        EXPECT_EQ(autostart.isEnabled(), enabled) << line;
    }
    g_setenv("PATH", savedPath.c_str(), true);
}

} // namespace
} // namespace reveri::platform
