// The Windows desktop facilities under the system's own functions: the global
// shortcut codes and their registration, the Run key entry, the single-instance
// lock and the hand-over from a second launch (reveri.exe itself included).
#include "platform/accelerator.h"
#include "platform/main_loop.h"
#include "platform/windows/desktop/autostart.h"
#include "platform/windows/desktop/hotkey_keys.h"
#include "platform/windows/desktop/single_instance.h"
#include "platform/windows/desktop/webview2_loader.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using namespace reveri::platform;
using namespace reveri::platform::windows;

std::filesystem::path besideTests(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, n)).parent_path() / name;
}

TEST(Hotkeys, ShortcutTextsBecomeModifiersAndVirtualKeys)
{
    const struct {
        const char* text;
        unsigned modifiers;
        unsigned key;
    } cases[] = {
        {"CommandOrControl+Shift+Space", MOD_CONTROL | MOD_SHIFT, VK_SPACE},
        {"Alt+F4", MOD_ALT, VK_F4},
        {"Super+F24", MOD_WIN, VK_F24},
        {"Ctrl+Alt+a", MOD_CONTROL | MOD_ALT, 'A'},
        {"Shift+7", MOD_SHIFT, '7'},
        {"Control+ArrowLeft", MOD_CONTROL, VK_LEFT},
        {"Ctrl+Num5", MOD_CONTROL, VK_NUMPAD5},
        {"Ctrl+/", MOD_CONTROL, VK_OEM_2},
        {"Ctrl+PageDown", MOD_CONTROL, VK_NEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseAccelerator(c.text);
        ASSERT_TRUE(parsed.accelerator) << parsed.error;
        const auto code = hotkeyCodeFor(*parsed.accelerator);
        ASSERT_TRUE(code);
        // A held key must not read as many presses.
        EXPECT_EQ(code->modifiers, c.modifiers | MOD_NOREPEAT);
        EXPECT_EQ(code->virtualKey, c.key);
    }
}

TEST(Hotkeys, OneCombinationBelongsToOneRegistration)
{
    const auto code = hotkeyCodeFor(*parseAccelerator("Ctrl+Shift+F9").accelerator);
    ASSERT_TRUE(code);
    ASSERT_TRUE(RegisterHotKey(nullptr, 1, code->modifiers, code->virtualKey)) << GetLastError();
    // Taken already (here by ourselves, in real life by another program): refused.
    std::atomic<bool> secondTook{true};
    std::thread other([&] { secondTook = RegisterHotKey(nullptr, 2, code->modifiers, code->virtualKey); });
    other.join();
    EXPECT_FALSE(secondTook);
    EXPECT_TRUE(UnregisterHotKey(nullptr, 1));
}

TEST(RunKey, EnableWritesTheQuotedExecutableAndDisableRemovesIt)
{
    const RunKeyAutostart autostart(L"C:\\Program Files\\Reveri\\reveri.exe");
    ASSERT_EQ(autostart.disable(), std::nullopt);
    EXPECT_FALSE(autostart.isEnabled());
    ASSERT_EQ(autostart.enable(), std::nullopt);
    EXPECT_TRUE(autostart.isEnabled());

    wchar_t data[512];
    DWORD size = sizeof data;
    DWORD type = 0;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                           L"Reveri Desktop", RRF_RT_ANY, &type, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::wstring(data), L"\"C:\\Program Files\\Reveri\\reveri.exe\""); // no arguments

    // Another install's entry does not count as ours.
    EXPECT_FALSE(RunKeyAutostart(L"D:\\autre\\reveri.exe").isEnabled());
    ASSERT_EQ(autostart.disable(), std::nullopt);
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_EQ(autostart.disable(), std::nullopt); // nothing to remove is no failure
}

TEST(SingleInstance, TheSecondCopyHandsOverToTheFirst)
{
    SingleInstance first(L"fr.reveri.desktop.test");
    ASSERT_TRUE(first.isFirst());
    int shown = 0;
    ASSERT_EQ(first.listen([&] { ++shown; }), std::nullopt);

    std::atomic<bool> handed{false};
    std::atomic<bool> secondWasFirst{true};
    std::thread second([&] {
        const SingleInstance later(L"fr.reveri.desktop.test");
        secondWasFirst = later.isFirst();
        handed = later.handOver(L"C:\\", {L"--un", L"deux"});
    });
    runEventsUntil([&] { return shown == 1; });
    second.join();
    EXPECT_FALSE(secondWasFirst);
    EXPECT_TRUE(handed);
}

TEST(SingleInstance, AHandOverWithNoFirstCopyGivesUp)
{
    const SingleInstance lonely(L"fr.reveri.desktop.nobody");
    EXPECT_FALSE(lonely.handOver(L"C:\\", {}, 200));
}

TEST(SingleInstance, ASecondReveriExeEndsWithZeroAndShowsTheFirst)
{
    SingleInstance first(L"fr.reveri.desktop");
    ASSERT_TRUE(first.isFirst());
    int shown = 0;
    ASSERT_EQ(first.listen([&] { ++shown; }), std::nullopt);

    std::wstring commandLine = L"\"" + besideTests(L"reveri.exe").wstring() + L"\" --ignored";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process))
        << GetLastError();
    const UniqueHandle processHandle(process.hProcess);
    const UniqueHandle threadHandle(process.hThread);
    runEventsUntil([&] { return shown == 1; });
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20'000), WAIT_OBJECT_0);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, 0u);
}

TEST(WebView2Loader, TheShippedLoaderLoadsAndAMissingOneIsDescribed)
{
    std::string failure;
    const auto loader = WebView2Loader::loadFrom(besideTests(L"WebView2Loader.dll").wstring(), failure);
    ASSERT_TRUE(loader) << failure;
    EXPECT_TRUE(loader->createEnvironment());

    const auto missing = WebView2Loader::loadFrom(besideTests(L"absent\\WebView2Loader.dll").wstring(), failure);
    EXPECT_FALSE(missing);
    EXPECT_NE(failure.find("WebView2Loader.dll"), std::string::npos) << failure;
}

} // namespace
