#include "platform/windows/desktop/autostart.h"

#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

namespace reveri::platform::windows {
namespace {

std::wstring runningExecutable()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

RunKeyAutostart::RunKeyAutostart(std::wstring executable)
    : executable_(executable.empty() ? runningExecutable() : std::move(executable))
{
}

std::wstring RunKeyAutostart::command() const { return L"\"" + executable_ + L"\""; }

bool RunKeyAutostart::isEnabled() const
{
    wchar_t data[2048];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return false;
    // Another copy's entry (an older install elsewhere) does not start this one.
    return CompareStringOrdinal(data, -1, command().c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::optional<std::string> RunKeyAutostart::enable() const
{
    HKEY raw = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (status != ERROR_SUCCESS) return systemMessage(static_cast<unsigned long>(status));
    const UniqueRegKey key(raw);
    const std::wstring data = command();
    status = RegSetValueExW(key.get(), kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return systemMessage(static_cast<unsigned long>(status));
    return std::nullopt;
}

std::optional<std::string> RunKeyAutostart::disable() const
{
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    return systemMessage(static_cast<unsigned long>(status));
}

} // namespace reveri::platform::windows
