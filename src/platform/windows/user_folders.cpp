// Where the user folders are on Windows: the known folders, resolved to their final paths.
#include "files/folders.h"

#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

#include <shlobj.h>

namespace reveri::files {
namespace {

using platform::windows::CoTaskMemPtr;

const KNOWNFOLDERID& knownFolder(FolderKind kind)
{
    switch (kind) {
    case FolderKind::Documents: return FOLDERID_Documents;
    case FolderKind::Desktop: return FOLDERID_Desktop;
    case FolderKind::Downloads: return FOLDERID_Downloads;
    case FolderKind::Pictures: return FOLDERID_Pictures;
    case FolderKind::Music: return FOLDERID_Music;
    case FolderKind::Videos: return FOLDERID_Videos;
    }
    return FOLDERID_Documents;
}

std::optional<std::string> knownFolderPath(const KNOWNFOLDERID& id)
{
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    CoTaskMemPtr<wchar_t> path(raw);
    if (FAILED(hr) || !path || !*path) return std::nullopt;
    return platform::windows::toUtf8(path.get());
}

} // namespace

std::optional<std::string> canonicalPath(const std::string& path)
{
    if (path.empty()) return std::nullopt;
    // Opening the item itself (not a link's target) would stop at a junction;
    // the final path resolves every link and junction on the way, as realpath does.
    const auto file = platform::windows::adoptHandle(
        CreateFileW(platform::windows::toWide(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return std::nullopt;
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD n = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            return platform::windows::toUtf8(buffer);
        }
        buffer.assign(n + 1, L'\0');
    }
    return std::nullopt;
}

std::optional<std::string> resolveUserFolder(FolderKind kind) { return knownFolderPath(knownFolder(kind)); }

std::vector<std::string> searchRoots()
{
    return searchRoots(&resolveUserFolder, knownFolderPath(FOLDERID_Profile).value_or(std::string()));
}

} // namespace reveri::files
