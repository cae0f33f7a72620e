#include "platform/user_places.h"

#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

#include <shlobj.h>

namespace reveri::platform {

std::optional<std::filesystem::path> userConfigBase()
{
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw);
    windows::CoTaskMemPtr<wchar_t> path(raw);
    if (FAILED(hr) || !path || !*path) return std::nullopt;
    return std::filesystem::path(path.get());
}

std::string computerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    return windows::toUtf8(std::wstring_view(name, size));
}

} // namespace reveri::platform
