#include "platform/windows/desktop/webview2_loader.h"

#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

#include <filesystem>

namespace reveri::platform::windows {
namespace {

std::filesystem::path executableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) return std::filesystem::path(path.substr(0, n)).parent_path();
        path.resize(path.size() * 2);
    }
}

template <typename Function>
Function entryPoint(HMODULE module, const char* name)
{
    // GetProcAddress gives a generic function pointer; the loader's header fixes the real type.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

std::optional<WebView2Loader> WebView2Loader::load(std::string& failure)
{
    return loadFrom((executableFolder() / L"WebView2Loader.dll").wstring(), failure);
}

std::optional<WebView2Loader> WebView2Loader::loadFrom(const std::wstring& path, std::string& failure)
{
    // The full path and the safe search flags: no other copy of the loader is picked up.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        failure = "le chargeur WebView2 (" + toUtf8(path) + ") ne peut pas être chargé : " + systemMessage(GetLastError());
        return std::nullopt;
    }
    WebView2Loader loader;
    loader.module_.reset(module, Unload{});
    loader.version_ = entryPoint<GetVersion>(module, "GetAvailableCoreWebView2BrowserVersionString");
    loader.create_ = entryPoint<CreateEnvironment>(module, "CreateCoreWebView2EnvironmentWithOptions");
    if (!loader.version_ || !loader.create_) {
        failure = "le chargeur WebView2 (" + toUtf8(path) + ") n'a pas les fonctions attendues";
        return std::nullopt;
    }
    return loader;
}

std::optional<std::string> WebView2Loader::runtimeVersion(std::string& failure) const
{
    LPWSTR raw = nullptr;
    const HRESULT hr = version_(nullptr, &raw);
    const CoTaskMemPtr<wchar_t> version(raw);
    if (FAILED(hr) || !version) {
        failure = "le moteur d'affichage Microsoft Edge WebView2 n'est pas installé sur cet ordinateur "
                  "(https://go.microsoft.com/fwlink/p/?LinkId=2124703)";
        if (FAILED(hr)) failure += " : " + systemMessage(static_cast<unsigned long>(hr));
        return std::nullopt;
    }
    return toUtf8(version.get());
}

} // namespace reveri::platform::windows
