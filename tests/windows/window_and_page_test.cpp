// The main window's surroundings on Windows, everything but the web view
// itself: the page origin and the message channel, page delivery from the
// zlib asset table, the permission rule, window styles and sizes, the mouse
// input handed to the view, the tray menu, the hotkeys, the main-thread
// executor and click-through on a real window.
#include "lib/assets.h"
#include "platform/main_loop.h"
#include "platform/page_origin.h"
#include "platform/tray_menu.h"
#include "platform/windows/desktop/click_through_window.h"
#include "platform/windows/desktop/hotkey_shortcuts.h"
#include "platform/windows/desktop/message_loop_executor.h"
#include "platform/windows/desktop/mouse_input.h"
#include "platform/windows/desktop/native_window.h"
#include "platform/windows/desktop/page_channel.h"
#include "platform/windows/desktop/tray_icon.h"
#include "platform/windows/desktop/window_rules.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace reveri;
using namespace reveri::platform;
using namespace reveri::platform::windows;

TEST(WindowsPageOrigin, OnlyOurReservedHostOverHttpsIsOurs)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://app.reveri.example/", true},
        {"https://app.reveri.example/index.html", true},
        {"https://app.reveri.example/assets/didi-basics.png?x=1#y", true},
        {kPageUri, true},
        {"https://app.reveri.example", false}, // not a document address
        {"https://app.reveri.example.evil.fr/", false},
        {"https://app.reveri.example:8443/", false},
        {"https://app.reveri.example@evil.fr/", false},
        {"https://user@app.reveri.example/", false},
        {"http://app.reveri.example/", false},
        {"https://reveri.example/", false},
        {"reveri://app/", false},
        {"about:blank", false},
        {"data:text/html,https://app.reveri.example/", false},
        {"file:///C:/https://app.reveri.example/", false},
        {"", false},
    };
    for (const auto& [uri, ours] : cases) {
        EXPECT_EQ(isPageAddress(uri), ours) << uri;
        // The navigation lock and the bridge rest on the same rule.
        EXPECT_EQ(allowsNavigation(uri), ours) << uri;
        EXPECT_EQ(acceptsMessageFrom(uri), ours) << uri;
    }
}

TEST(ChannelMessages, CallsAreReadWithTheirNumber)
{
    const struct {
        const char* json;
        std::optional<std::int64_t> id;
        std::optional<std::string> name;
        Json args;
    } cases[] = {
        {R"({"id":7,"name":"get_api_url","args":{"x":1}})", 7, "get_api_url", Json{{"x", 1}}},
        {R"({"id":1,"name":"quit"})", 1, "quit", Json::object()},
        {R"({"id":2,"name":"quit","args":null})", 2, "quit", nullptr},
        {R"({"id":3,"args":{}})", 3, std::nullopt, nullptr},     // answered as malformed
        {R"({"id":4,"name":12})", 4, std::nullopt, nullptr},
        {R"({"id":"5","name":"quit"})", std::nullopt, std::nullopt, nullptr}, // cannot be answered
        {R"({"id":1.5,"name":"quit"})", std::nullopt, std::nullopt, nullptr},
        {R"({"name":"quit"})", std::nullopt, std::nullopt, nullptr},
        {R"([1,"quit"])", std::nullopt, std::nullopt, nullptr},
        {R"("quit")", std::nullopt, std::nullopt, nullptr},
        {"{not json", std::nullopt, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const ChannelMessage message = readChannelMessage(c.json);
        EXPECT_EQ(message.id, c.id);
        if (!c.id) continue;
        ASSERT_EQ(message.call.ok(), c.name.has_value());
        if (!c.name) {
            EXPECT_EQ(message.call.error(), kMalformedCallText);
            continue;
        }
        EXPECT_EQ(message.call.value().name, *c.name);
        EXPECT_EQ(message.call.value().args, c.args);
    }

    // WebView2's engine nests values far deeper than the host may copy them.
    const std::size_t depth = 60'000;
    const ChannelMessage deep = readChannelMessage(R"({"id":8,"name":"quit","args":)" + std::string(depth, '[') +
                                                   std::string(depth, ']') + "}");
    EXPECT_EQ(deep.id, 8);
    EXPECT_EQ(deep.call.error(), kTooDeepCallText);
}

TEST(ChannelMessages, AnswersAndEventsHaveThePageBridgeShape)
{
    EXPECT_EQ(Json::parse(answerMessage(9, Answer::value(Json{{"a", "é"}}))),
              Json::parse(R"({"id":9,"ok":true,"value":{"a":"é"}})"));
    EXPECT_EQ(Json::parse(answerMessage(10, Answer::value(nullptr))), Json::parse(R"({"id":10,"ok":true,"value":null})"));
    EXPECT_EQ(Json::parse(answerMessage(11, Answer::error("Appel mal formé."))),
              Json::parse(R"({"id":11,"ok":false,"error":"Appel mal formé."})"));
    // A text that closes the message early stays inside its string.
    EXPECT_EQ(Json::parse(eventMessage("shortcut", {{"shortcut", "\"}</script>"}, {"state", "Pressed"}})),
              Json::parse(R"({"event":"shortcut","payload":{"shortcut":"\"}</script>","state":"Pressed"}})"));
}

TEST(Permissions, TheMicrophoneIsOursAloneAndOtherKindsKeepTheDefault)
{
    EXPECT_EQ(decidePermission(true, "https://app.reveri.example/index.html"), PermissionDecision::Allow);
    EXPECT_EQ(decidePermission(true, "https://evil.example/"), PermissionDecision::Deny);
    EXPECT_EQ(decidePermission(true, ""), PermissionDecision::Deny);
    EXPECT_EQ(decidePermission(false, "https://app.reveri.example/index.html"), PermissionDecision::Default);
    EXPECT_EQ(decidePermission(false, "https://evil.example/"), PermissionDecision::Default);
}

std::vector<unsigned char> deflated(const std::string& text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<unsigned char> out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), 6),
              Z_OK);
    out.resize(size);
    return out;
}

TEST(ZlibAssets, EntriesInflateAndDamagedOnesAreRefused)
{
    const std::string big(300'000, 'x'); // more than one output buffer
    for (const std::string& text : {std::string(), std::string("<!doctype html>"), big}) {
        const auto packed = deflated(text);
        EXPECT_EQ(zlibInflate(packed.data(), packed.size()), text);
    }
    auto packed = deflated("<!doctype html>document");
    EXPECT_FALSE(zlibInflate(packed.data(), packed.size() - 3)); // truncated
    auto trailing = packed;
    trailing.push_back(0);
    EXPECT_FALSE(zlibInflate(trailing.data(), trailing.size()));
    packed[2] ^= 0xff;
    EXPECT_FALSE(zlibInflate(packed.data(), packed.size()));
    EXPECT_FALSE(zlibInflate(nullptr, 0));
}

TEST(PageRequests, AreAnsweredFromTheTableOnOurOriginOnly)
{
    const auto document = deflated("<!doctype html>document");
    const auto script = deflated("script");
    static const unsigned char garbage[] = {0x78, 0x9c, 0xff, 0xff};
    const std::vector<AssetEntry> table = {{"/index.html", document.data(), document.size()},
                                           {"/assets/index-abc.js", script.data(), script.size()},
                                           {"/assets/broken.css", garbage, sizeof garbage}};
    const struct {
        std::string uri;
        int status;
        const char* type;
        const char* body;
    } cases[] = {
        {"https://app.reveri.example/index.html", 200, "text/html", "<!doctype html>document"},
        {"https://app.reveri.example/", 200, "text/html", "<!doctype html>document"},
        {"https://app.reveri.example/assets/index-abc.js?v=1", 200, "text/javascript", "script"},
        {"https://app.reveri.example/missing.png", 200, "text/html", "<!doctype html>document"},
        {"https://app.reveri.example/assets/broken.css", 500, nullptr, ""},
        {"https://app.reveri.example.evil.fr/index.html", 403, nullptr, ""},
        {"https://evil.fr/index.html", 403, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const PageResponse response = answerPageRequest(table, c.uri);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        if (!c.type) continue;
        EXPECT_NE(response.headers.find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos);
        EXPECT_NE(response.headers.find(std::string("Content-Security-Policy: ") + kContentSecurityPolicy),
                  std::string::npos);
    }
}

TEST(PageRequests, TheEmbeddedPackHoldsThePageAndEverythingItNames)
{
    const PageResponse document = answerPageRequest(embeddedAssets(), kPageUri);
    ASSERT_EQ(document.status, 200);
    EXPECT_NE(document.body.find("<!doctype html>"), std::string::npos);
    int scripts = 0;
    for (const AssetEntry& entry : embeddedAssets()) {
        const std::string path(entry.path);
        SCOPED_TRACE(path);
        const PageResponse served = answerPageRequest(embeddedAssets(), std::string(kPageOrigin) + path);
        ASSERT_EQ(served.status, 200);
        EXPECT_FALSE(served.body.empty());
        if (path.ends_with(".js")) {
            ++scripts;
            EXPECT_NE(document.body.find("src=\"" + path + "\""), std::string::npos);
        }
        if (path.ends_with(".png")) {
            EXPECT_EQ(served.body.substr(1, 3), "PNG");
        }
    }
    EXPECT_EQ(scripts, 1);
}

TEST(WindowRules, TheMainWindowIsAFramelessTopmostToolWindow)
{
    const WindowStyles styles = mainWindowStyles();
    EXPECT_EQ(styles.style & WS_CAPTION, 0u);       // no title bar, no border of its own
    EXPECT_NE(styles.style & WS_POPUP, 0u);
    EXPECT_NE(styles.style & WS_THICKFRAME, 0u);    // resizable
    EXPECT_NE(styles.style & WS_SYSMENU, 0u);       // the system's close request still closes it
    EXPECT_NE(styles.exStyle & WS_EX_TOOLWINDOW, 0u); // no taskbar button
    EXPECT_EQ(styles.exStyle & WS_EX_APPWINDOW, 0u);
    EXPECT_NE(styles.exStyle & WS_EX_TOPMOST, 0u);
    EXPECT_NE(styles.exStyle & WS_EX_NOREDIRECTIONBITMAP, 0u); // composition only: per-pixel transparency
    EXPECT_EQ(styles.exStyle & WS_EX_TRANSPARENT, 0u);         // takes input at first

    const DWORD through = withClickThrough(styles.exStyle, true);
    EXPECT_EQ(through & (WS_EX_LAYERED | WS_EX_TRANSPARENT), static_cast<DWORD>(WS_EX_LAYERED | WS_EX_TRANSPARENT));
    EXPECT_EQ(withClickThrough(through, false), styles.exStyle);
    EXPECT_EQ(withClickThrough(through, true), through);
}

TEST(WindowRules, LogicalSizesScaleWithTheMonitor)
{
    const struct {
        UINT dpi;
        int minWidth, minHeight, width;
        double scale;
    } cases[] = {{96, 400, 500, 460, 1.0}, {120, 500, 625, 575, 1.25}, {144, 600, 750, 690, 1.5}, {192, 800, 1000, 920, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(minimumWindowSize(c.dpi).width, c.minWidth);
        EXPECT_EQ(minimumWindowSize(c.dpi).height, c.minHeight);
        EXPECT_EQ(physicalPixels(kInitialWidth, c.dpi), c.width);
        EXPECT_DOUBLE_EQ(scaleFactorFor(c.dpi), c.scale);
    }
    EXPECT_EQ(physicalPixels(460.6, 96), 461);
    EXPECT_DOUBLE_EQ(scaleFactorFor(0), 1.0);
}

TEST(WindowRules, EachResizeEdgeStartsFromItsFrameHitCode)
{
    const std::pair<ResizeEdge, WPARAM> cases[] = {
        {ResizeEdge::North, HTTOP},          {ResizeEdge::South, HTBOTTOM},       {ResizeEdge::East, HTRIGHT},
        {ResizeEdge::West, HTLEFT},          {ResizeEdge::NorthEast, HTTOPRIGHT}, {ResizeEdge::NorthWest, HTTOPLEFT},
        {ResizeEdge::SouthEast, HTBOTTOMRIGHT}, {ResizeEdge::SouthWest, HTBOTTOMLEFT},
    };
    for (const auto& [edge, code] : cases) EXPECT_EQ(resizeHitCode(edge), code) << static_cast<int>(edge);
}

TEST(MouseInput, WindowMessagesBecomeViewInputInClientCoordinates)
{
    const POINT origin{1000, 200};
    const LPARAM at = MAKELPARAM(30, 40);
    const LPARAM onScreen = MAKELPARAM(1030, 240);
    const struct {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        DWORD keys;
        UINT data;
        POINT point;
    } cases[] = {
        {WM_MOUSEMOVE, MK_SHIFT, at, MK_SHIFT, 0, {30, 40}},
        {WM_LBUTTONDOWN, MK_LBUTTON, at, MK_LBUTTON, 0, {30, 40}},
        {WM_RBUTTONUP, 0, at, 0, 0, {30, 40}},
        {WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON2, XBUTTON2), at, MK_XBUTTON2, XBUTTON2, {30, 40}},
        {WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)), onScreen, MK_CONTROL,
         static_cast<UINT>(-120), {30, 40}},
        {WM_MOUSEHWHEEL, MAKEWPARAM(0, 240), onScreen, 0, 240, {30, 40}},
        {WM_MOUSELEAVE, 0, 0, 0, 0, {0, 0}},
        // Negative client coordinates (a drag held outside the window) keep their sign.
        {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-5, -7), MK_LBUTTON, 0, {-5, -7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto input = mouseInputFor(c.message, c.wParam, c.lParam, origin);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->kind, c.message);
        EXPECT_EQ(input->keys, c.keys);
        EXPECT_EQ(input->data, c.data);
        EXPECT_EQ(input->point.x, c.point.x);
        EXPECT_EQ(input->point.y, c.point.y);
    }
    for (UINT other : {UINT(WM_KEYDOWN), UINT(WM_NCMOUSEMOVE), UINT(WM_SETCURSOR), UINT(WM_PAINT)})
        EXPECT_FALSE(mouseInputFor(other, 0, 0, origin)) << other;
    EXPECT_TRUE(startsPress(WM_LBUTTONDOWN));
    EXPECT_TRUE(endsPress(WM_XBUTTONUP));
    EXPECT_FALSE(startsPress(WM_LBUTTONDBLCLK));
}

TEST(TrayMenu, ItsCommandsRunTheSameEntriesAsOnLinux)
{
    ASSERT_EQ(std::size(kTrayMenu), 2u);
    EXPECT_STREQ(kTrayMenu[0].label, "Afficher le compagnon");
    EXPECT_STREQ(kTrayMenu[1].label, "Quitter");
    int shown = 0, quit = 0;
    const TrayActions actions{[&] { ++shown; }, [&] { ++quit; }};
    for (std::size_t i = 0; i < std::size(kTrayMenu); ++i) {
        const auto entry = trayMenuEntryFor(trayMenuCommand(i));
        ASSERT_TRUE(entry);
        runTrayMenuEntry(*entry, actions);
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(quit, 1);
    // A dismissed menu (0) or an unknown command runs nothing.
    EXPECT_FALSE(trayMenuEntryFor(0));
    EXPECT_FALSE(trayMenuEntryFor(trayMenuCommand(std::size(kTrayMenu))));
}

TEST(HotkeyShortcuts, RegisterAllOrNothingAndRemove)
{
    std::string failure;
    const auto shortcuts = HotkeyShortcuts::create([](const std::string&, bool) {}, failure);
    ASSERT_TRUE(shortcuts) << failure;

    std::optional<ShellFailure> answer;
    shortcuts->add({"CommandOrControl+Shift+F11"}, [&](ShellFailure f) { answer = f; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_TRUE(shortcuts->has("Ctrl+Shift+F11")); // the same combination, spelled otherwise

    // Another program holds Ctrl+Alt+F12: the whole list is refused, and the
    // combination of the list that was free is not kept either.
    ASSERT_TRUE(RegisterHotKey(nullptr, 77, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, VK_F12));
    answer.reset();
    shortcuts->add({"Ctrl+Shift+F10", "Ctrl+Alt+F12"}, [&](ShellFailure f) { answer = f; });
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, "Raccourci déjà utilisé par une autre application : « Ctrl+Alt+F12 ».");
    EXPECT_FALSE(shortcuts->has("Ctrl+Shift+F10"));
    EXPECT_FALSE(shortcuts->has("Ctrl+Alt+F12"));
    UnregisterHotKey(nullptr, 77);

    answer.reset();
    shortcuts->add({"Ctrl+Shift+Nonsense"}, [&](ShellFailure f) { answer = f; });
    ASSERT_TRUE(answer && *answer);

    EXPECT_EQ(shortcuts->remove({"Control+Shift+F11"}), std::nullopt);
    EXPECT_FALSE(shortcuts->has("Ctrl+Shift+F11"));
    // Freed for others.
    EXPECT_TRUE(RegisterHotKey(nullptr, 78, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, VK_F11));
    UnregisterHotKey(nullptr, 78);
}

TEST(MessageLoopExecutor, WorkFromAnyThreadRunsOnTheMainThreadInOrder)
{
    std::string failure;
    const auto executor = MessageLoopExecutor::create(failure);
    ASSERT_TRUE(executor) << failure;
    const DWORD mainThread = GetCurrentThreadId();
    std::vector<int> order;
    std::atomic<bool> wrongThread{false};
    executor->runInBackground([&] {
        for (int i = 0; i < 3; ++i)
            executor->runOnMain([&, i] {
                if (GetCurrentThreadId() != mainThread) wrongThread = true;
                order.push_back(i);
            });
    });
    runEventsUntil([&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(wrongThread);
}

TEST(ClickThrough, TheWindowLetsInputThroughAndTakesItBack)
{
    std::string failure;
    const WindowStyles styles = mainWindowStyles();
    const auto window = NativeWindow::create({.className = L"fr.reveri.desktop.test-main",
                                              .style = styles.style,
                                              .exStyle = styles.exStyle,
                                              .x = 120, .y = 80, .width = 460, .height = 620},
                                             failure);
    ASSERT_TRUE(window) << failure;
    ShowWindow(window->handle(), SW_SHOWNOACTIVATE);

    ClickThroughWindow clickThrough;
    EXPECT_FALSE(clickThrough.findMainWindow()); // nothing watched yet
    clickThrough.watch(window->handle());
    ASSERT_TRUE(clickThrough.findMainWindow());
    EXPECT_EQ(clickThrough.isVisible(), true);
    ASSERT_TRUE(clickThrough.scaleFactor());
    POINT origin{0, 0};
    ClientToScreen(window->handle(), &origin);
    const auto position = clickThrough.innerPosition();
    ASSERT_TRUE(position);
    EXPECT_EQ(position->x, origin.x);
    EXPECT_EQ(position->y, origin.y);
    EXPECT_TRUE(clickThrough.pointerPosition());
    EXPECT_TRUE(clickThrough.leftButtonHeld());

    const auto exStyle = [&] { return static_cast<DWORD>(GetWindowLongPtrW(window->handle(), GWL_EXSTYLE)); };
    // Set from the poller's thread, as in the application; the style change is
    // sent to the window's own thread, which keeps handling its messages.
    const auto setFromPoller = [&](bool on) {
        std::atomic<bool> done{false}, set{false};
        std::thread poller([&] {
            set = clickThrough.setClickThrough(on);
            done = true;
        });
        runEventsUntil([&] { return done.load(); });
        poller.join();
        return set.load();
    };
    EXPECT_TRUE(setFromPoller(true));
    EXPECT_EQ(exStyle() & (WS_EX_LAYERED | WS_EX_TRANSPARENT), static_cast<DWORD>(WS_EX_LAYERED | WS_EX_TRANSPARENT));
    EXPECT_NE(exStyle() & WS_EX_TOPMOST, 0u);
    EXPECT_TRUE(setFromPoller(false));
    EXPECT_EQ(exStyle() & (WS_EX_LAYERED | WS_EX_TRANSPARENT), 0u);

    clickThrough.watch(nullptr);
    EXPECT_FALSE(clickThrough.setClickThrough(true));
}

} // namespace
