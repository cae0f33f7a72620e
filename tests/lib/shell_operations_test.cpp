// The shell's operations for the page: names, argument checks and answers,
// against a recording desktop; and how one page call, over either bridge,
// reaches a program command or a shell operation.
#include "lib/shell_operations.h"

#include "hit/hit_regions.h"
#include "lib/app_handle.h"
#include "lib/page_calls.h"

#include <gtest/gtest.h>

namespace reveri {
namespace {

class RecordingShell final : public DesktopShell {
public:
    std::vector<std::string> calls;
    bool isMaximized() override { return true; }
    double scaleFactor() override { return 1.5; }
    PixelSize innerSize() override { return {690, 930}; }
    PixelSize outerSize() override { return {690, 930}; }
    PixelPoint outerPosition() override { return {12, -4}; }
    std::optional<MonitorInfo> currentMonitor() override
    {
        return MonitorInfo{"DP-1", 1.5, {0, 0}, {2880, 1620}, {0, 40}, {2880, 1580}};
    }
    std::vector<MonitorInfo> monitors() override
    {
        return {*currentMonitor(), MonitorInfo{std::nullopt, 1.0, {2880, 0}, {1920, 1080}, {2880, 0}, {1920, 1050}}};
    }
    void setLogicalSize(double w, double h) override { calls.push_back("size " + fmt(w) + "x" + fmt(h)); }
    void setPosition(PixelPoint p) override { calls.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    void maximize() override { calls.push_back("maximize"); }
    void unmaximize() override { calls.push_back("unmaximize"); }
    void startDragging(std::optional<WindowArea> keep) override
    {
        calls.push_back(keep ? "drag keeping " + fmt(keep->x) + "," + fmt(keep->y) + " " + fmt(keep->width) + "x" +
                                   fmt(keep->height)
                             : "drag");
    }
    void startResizeDragging(ResizeEdge e) override { calls.push_back("resize " + std::to_string(int(e))); }
    void whenPointerReleased(std::function<void()> done) override { done(); }
    void show() override { calls.push_back("show"); }
    void hide() override { calls.push_back("hide"); }
    void setFocus() override { calls.push_back("focus"); }
    std::string shellVersion() override { return "test"; }
    std::optional<bool> autostartEnabled(std::string& failure) override
    {
        failure = "Démarrage automatique illisible.";
        return std::nullopt;
    }
    ShellFailure enableAutostart() override { calls.push_back("autostart on"); return std::nullopt; }
    ShellFailure disableAutostart() override { return "refusé"; }
    // The desktop's decision on a registration, kept until the test gives it.
    std::function<void(ShellFailure)> registration;
    void registerShortcuts(const std::vector<std::string>& list, std::function<void(ShellFailure)> done) override
    {
        std::string joined;
        for (auto& s : list) joined += s + ";";
        calls.push_back("register " + joined);
        if (decideAtOnce)
            done(std::nullopt);
        else
            registration = std::move(done);
    }
    bool decideAtOnce = true;
    ShellFailure unregisterShortcuts(const std::vector<std::string>&) override { return std::nullopt; }
    ShellFailure unregisterAllShortcuts() override { calls.push_back("unregister all"); return std::nullopt; }
    bool isShortcutRegistered(const std::string& a) override { return a == "Ctrl+Q"; }

private:
    static std::string fmt(double v) { return std::to_string(static_cast<int>(v)); }
};

// The answer of an operation that answers at once; nothing when `name` is not
// a shell operation or its answer is still to come.
std::optional<Answer> run(DesktopShell& shell, std::string_view name, const Json& args)
{
    std::optional<Answer> answer;
    runShellOperation(shell, name, args, [&answer](const Answer& a) { answer = a; });
    return answer;
}

TEST(ShellOperations, AnswerValuesAndCallTheDesktop)
{
    RecordingShell shell;
    struct Case {
        const char* name;
        Json args;
        Json expected;
        const char* call; // "" when nothing is asked of the desktop
    } cases[] = {
        {"window.is_maximized", {}, true, ""},
        {"window.scale_factor", {}, 1.5, ""},
        {"window.inner_size", {}, {{"width", 690}, {"height", 930}}, ""},
        {"window.outer_position", {}, {{"x", 12}, {"y", -4}}, ""},
        {"window.current_monitor", {},
         {{"name", "DP-1"}, {"scaleFactor", 1.5}, {"position", {{"x", 0}, {"y", 0}}},
          {"size", {{"width", 2880}, {"height", 1620}}},
          {"workArea", {{"position", {{"x", 0}, {"y", 40}}}, {"size", {{"width", 2880}, {"height", 1580}}}}}},
         ""},
        {"window.available_monitors", {},
         Json::array({{{"name", "DP-1"}, {"scaleFactor", 1.5}, {"position", {{"x", 0}, {"y", 0}}},
                       {"size", {{"width", 2880}, {"height", 1620}}},
                       {"workArea", {{"position", {{"x", 0}, {"y", 40}}}, {"size", {{"width", 2880}, {"height", 1580}}}}}},
                      {{"name", nullptr}, {"scaleFactor", 1.0}, {"position", {{"x", 2880}, {"y", 0}}},
                       {"size", {{"width", 1920}, {"height", 1080}}},
                       {"workArea", {{"position", {{"x", 2880}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1050}}}}}}}),
         ""},
        {"window.start_dragging", {}, nullptr, "drag"},
        {"window.start_dragging", {{"keepVisible", {{"x", 130}, {"y", 400}, {"width", 200}, {"height", 210}}}}, nullptr,
         "drag keeping 130,400 200x210"},
        {"window.set_size", {{"width", 460}, {"height", 620}}, nullptr, "size 460x620"},
        {"window.set_position", {{"x", 80.4}, {"y", 380}}, nullptr, "move 80,380"},
        {"window.start_resize_dragging", {{"direction", "SouthWest"}}, nullptr, "resize 7"},
        {"window.hide", {}, nullptr, "hide"},
        {"app.version", {}, "1.0.16", ""},
        {"autostart.enable", {}, nullptr, "autostart on"},
        {"shortcut.register", {{"shortcuts", "CommandOrControl+Shift+Space"}}, nullptr,
         "register CommandOrControl+Shift+Space;"},
        {"shortcut.register", {{"shortcuts", {"A", "B"}}}, nullptr, "register A;B;"},
        {"shortcut.is_registered", {{"shortcut", "Ctrl+Q"}}, true, ""},
    };
    for (const Case& c : cases) {
        shell.calls.clear();
        auto answer = run(shell, c.name, c.args);
        ASSERT_TRUE(answer) << c.name;
        ASSERT_TRUE(answer->ok()) << c.name << ": " << answer->error();
        EXPECT_EQ(answer->value(), c.expected) << c.name;
        if (*c.call) {
            ASSERT_EQ(shell.calls.size(), 1u) << c.name;
            EXPECT_EQ(shell.calls[0], c.call);
        } else {
            EXPECT_TRUE(shell.calls.empty()) << c.name;
        }
    }
}

TEST(ShellOperations, RefuseBadArgumentsAndReportFailures)
{
    RecordingShell shell;
    struct Case {
        const char* name;
        Json args;
        const char* error;
    } cases[] = {
        {"window.set_size", {{"width", "460"}, {"height", 620}}, "Argument « width » invalide pour « window.set_size »."},
        {"window.set_size", {{"width", 460}, {"height", 0}}, "Argument « height » invalide pour « window.set_size »."},
        {"window.set_position", {{"x", 1}}, "Argument « y » invalide pour « window.set_position »."},
        {"window.start_resize_dragging", {{"direction", "north"}},
         "Argument « direction » invalide pour « window.start_resize_dragging »."},
        {"window.start_dragging", {{"keepVisible", {{"x", 1}, {"y", 2}, {"width", 0}, {"height", 5}}}},
         "Argument « keepVisible » invalide pour « window.start_dragging »."},
        {"shortcut.register", {{"shortcuts", Json::array()}}, "Argument « shortcuts » invalide pour « shortcut.register »."},
        {"autostart.is_enabled", {}, "Démarrage automatique illisible."},
        {"autostart.disable", {}, "refusé"},
    };
    for (const Case& c : cases) {
        auto answer = run(shell, c.name, c.args);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_FALSE(answer->ok()) << c.name;
        EXPECT_EQ(answer->error(), c.error);
    }
    EXPECT_TRUE(shell.calls.empty());
    const auto never = [](const Answer&) { FAIL() << "answered an unknown operation"; };
    EXPECT_FALSE(runShellOperation(shell, "window.close", {}, never));
    EXPECT_FALSE(runShellOperation(shell, "Window.show", {}, never));
    EXPECT_EQ(unknownCommandText("Quit"), "Commande inconnue : « Quit ».");
    EXPECT_TRUE(answersWhenPointerReleased("window.start_dragging"));
    EXPECT_TRUE(answersWhenPointerReleased("window.start_resize_dragging"));
    EXPECT_FALSE(answersWhenPointerReleased("window.set_position"));
}

// The desktop may ask the user before it grants a shortcut: the page's answer
// waits for that decision and carries a refusal's text unchanged.
TEST(ShellOperations, ShortcutRegistrationAnswersWhenTheDesktopHasDecided)
{
    struct Case {
        const char* what;
        ShellFailure decision;
        Json envelope;
    } cases[] = {
        {"granted", std::nullopt, {{"ok", true}, {"value", nullptr}}},
        {"refused", "Raccourci refusé.", {{"ok", false}, {"error", "Raccourci refusé."}}},
    };
    for (const Case& c : cases) {
        RecordingShell shell;
        shell.decideAtOnce = false;
        std::vector<Json> answers;
        EXPECT_TRUE(runShellOperation(shell, "shortcut.register", {{"shortcuts", "Ctrl+Shift+Space"}},
                                      [&answers](const Answer& a) { answers.push_back(a.envelope()); }));
        EXPECT_TRUE(answers.empty()) << c.what << ": answered before the desktop decided";
        ASSERT_TRUE(shell.registration) << c.what;
        shell.registration(c.decision);
        ASSERT_EQ(answers.size(), 1u) << c.what;
        EXPECT_EQ(answers[0], c.envelope) << c.what;
    }
}

TEST(PageCalls, OnlyObjectsWithATextNameAreCalls)
{
    const struct {
        const char* json;
        const char* name; // nullptr: not a call
        Json args;
    } cases[] = {
        {R"({"name":"quit","args":{"a":1}})", "quit", Json{{"a", 1}}},
        {R"({"name":"quit"})", "quit", Json::object()},
        {R"({"name":"quit","args":null})", "quit", nullptr}, // the command's argument check answers it
        {R"({"name":"","args":{}})", "", Json::object()},
        {R"({"args":{}})", nullptr, nullptr},
        {R"({"name":["quit"]})", nullptr, nullptr},
        {R"(["quit"])", nullptr, nullptr},
        {R"(null)", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto call = readPageCall(Json::parse(c.json));
        ASSERT_EQ(call.ok(), c.name != nullptr);
        if (!call.ok()) {
            EXPECT_EQ(call.error(), kMalformedCallText);
            continue;
        }
        EXPECT_EQ(call.value().name, c.name);
        EXPECT_EQ(call.value().args, c.args);
    }
}

// The page's script engine decides how deep it can nest a value (JavaScriptCore
// about 45,000 levels, others more); every copy of it recurses once per level.
TEST(PageCalls, ArgumentsNestedDeeperThan512AreRefusedBeforeAnyCopy)
{
    for (const bool objects : {false, true}) {
        for (const std::size_t depth : {1, 512, 513, 60'000}) {
            SCOPED_TRACE(testing::Message() << depth << (objects ? " objects" : " arrays"));
            // The arguments object is the first level.
            std::string body;
            for (std::size_t i = 1; i < depth; ++i) body += objects ? "{\"a\":" : "[";
            body += "1";
            body.append(depth - 1, objects ? '}' : ']');
            const auto call = readPageCall(Json::parse(R"({"name":"api_request","args":{"body":)" + body + "}}"));
            if (depth <= 512) {
                ASSERT_TRUE(call.ok()) << call.error();
                EXPECT_EQ(call.value().args.dump(), R"({"body":)" + body + "}");
            } else {
                EXPECT_EQ(call.error(), "Appel refusé : arguments imbriqués sur plus de 512 niveaux.");
            }
        }
    }
}

TEST(PageCalls, ProgramCommandsComeFirstThenTheShellThenUnknown)
{
    NullApp app;
    hit::HitRegions regions;
    InlineExecutor executor;
    Dispatcher dispatcher(programCommands(), {app, regions}, executor);
    RecordingShell shell;
    std::vector<Answer> answers;
    const auto route = [&](const char* name, DesktopShell* desktop) {
        answers.clear();
        routePageCall(dispatcher, desktop, PageCall{name, Json::object()},
                      [&](const Answer& answer) { answers.push_back(answer); });
        EXPECT_EQ(answers.size(), 1u) << name << " is answered exactly once";
        return answers.empty() ? Answer::error("none") : answers.front();
    };

    EXPECT_TRUE(route("quit", &shell).ok());
    EXPECT_TRUE(app.exitRequested);
    EXPECT_TRUE(route("window.show", &shell).ok());
    EXPECT_EQ(shell.calls, std::vector<std::string>{"show"});
    EXPECT_TRUE(route("window.start_dragging", &shell).ok());
    EXPECT_EQ(shell.calls.back(), "drag");
    EXPECT_EQ(route("window.nope", &shell).error(), unknownCommandText("window.nope"));
    // Without a desktop (the terminal tool) shell operations are unknown too.
    EXPECT_EQ(route("window.show", nullptr).error(), unknownCommandText("window.show"));
    EXPECT_EQ(shell.calls.size(), 2u);
}

} // namespace
} // namespace reveri
