// reveri.exe: the companion on Windows. Start-up as on every platform: the
// single-instance guard first (a second launch hands over and ends with 0),
// then the platform services, then the web view; any failure before the
// window exists is written to the error output and ends with status 1.
#include "platform/windows/desktop/autostart.h"
#include "platform/windows/desktop/error_output.h"
#include "platform/windows/desktop/single_instance.h"
#include "platform/windows/desktop/webview2_loader.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

using namespace reveri::platform::windows;

int startUpFailure(const std::string& cause)
{
    writeErrorOutput("erreur au lancement de Reveri Desktop: " + cause);
    return 1;
}

std::vector<std::wstring> launchArguments()
{
    int count = 0;
    LPWSTR* raw = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; raw && i < count; ++i) arguments.emplace_back(raw[i]);
    if (raw) LocalFree(raw);
    return arguments;
}

std::wstring workingFolder()
{
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    SingleInstance instance(L"fr.reveri.desktop");
    if (!instance.isFirst()) {
        // The running copy shows itself; this one never opens a window.
        instance.handOver(workingFolder(), launchArguments());
        return 0;
    }

    const RunKeyAutostart autostart;
    std::string failure;
    const auto loader = WebView2Loader::load(failure);
    if (!loader) return startUpFailure(failure);
    if (!loader->runtimeVersion(failure)) return startUpFailure(failure);

    // The window and its web view are built on the WebView2 runtime, which
    // this build cannot exercise yet: say so rather than show nothing.
    return startUpFailure("la fenêtre du compagnon n'est pas encore disponible dans cette version pour Windows");
}
