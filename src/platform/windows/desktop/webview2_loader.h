#pragma once
// WebView2Loader.dll, loaded at run time from the executable's folder, so a
// missing loader or a machine without the WebView2 runtime is a start-up
// failure with a description rather than a system loader error.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace reveri::platform::windows {

class WebView2Loader {
public:
    using CreateEnvironment = HRESULT(WINAPI*)(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                       ICoreWebView2EnvironmentOptions* options,
                                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

    // The loader beside the executable; nothing, with `failure` set, when it
    // cannot be loaded or lacks its entry points.
    static std::optional<WebView2Loader> load(std::string& failure);
    // The loader file at `path` (tests).
    static std::optional<WebView2Loader> loadFrom(const std::wstring& path, std::string& failure);

    // The installed runtime's version; nothing, with `failure` set, when there is none.
    std::optional<std::string> runtimeVersion(std::string& failure) const;

    CreateEnvironment createEnvironment() const { return create_; }

private:
    struct Unload {
        void operator()(HMODULE module) const { FreeLibrary(module); }
    };
    using GetVersion = HRESULT(WINAPI*)(PCWSTR browserFolder, LPWSTR* version);

    std::shared_ptr<std::remove_pointer_t<HMODULE>> module_;
    GetVersion version_ = nullptr;
    CreateEnvironment create_ = nullptr;
};

} // namespace reveri::platform::windows
