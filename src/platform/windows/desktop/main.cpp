// reveri.exe: the companion on Windows. Start-up as on every platform: the
// single-instance guard first (a second launch hands over and ends with 0),
// then the platform services, the window and its page view; any failure
// before the window exists is written to the error output and ends with status 1.
#include "platform/windows/desktop/application.h"
#include "platform/windows/desktop/error_output.h"
#include "platform/windows/desktop/single_instance.h"
#include "util/profile.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace reveri::platform::windows;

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

std::wstring instanceName()
{
    const std::string id = reveri::profile::applicationId("fr.reveri.desktop", reveri::profile::current().value_or(""));
    return std::wstring(id.begin(), id.end()); // ASCII by the profile rules
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    SingleInstance instance(instanceName());
    if (!instance.isFirst()) {
        // The running copy shows itself; this one never opens a window.
        instance.handOver(workingFolder(), launchArguments());
        return 0;
    }
    // WebView2 runs its callbacks on this single-threaded apartment.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        writeErrorOutput("erreur au lancement de Reveri Desktop: COM indisponible");
        return 1;
    }
    auto app = std::make_unique<Application>(instance);
    const int status = app->run();
    std::fflush(nullptr);
    // Background tasks still running are abandoned, not waited for: leave
    // without running destructors that would race them.
    app.release();
    std::_Exit(status);
}
