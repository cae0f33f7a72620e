#include "files/folder_listing.h"

#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

namespace reveri::files {

bool listFolder(const std::string& folder,
                const std::function<bool(const FolderEntry&, const ModifiedTime&)>& visit)
{
    const std::wstring wideFolder = platform::windows::toWide(folder);
    // A folder swapped for a junction or link since it was listed is not entered.
    const DWORD attributes = GetFileAttributesW(wideFolder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    std::wstring pattern = wideFolder;
    if (!pattern.ends_with(L'\\')) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    const platform::windows::UniqueFind find(
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH));
    if (!find || find.get() == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring_view wideName(data.cFileName);
        if (wideName == L"." || wideName == L"..") continue;
        const std::string name = platform::windows::toUtf8(wideName);
        const FolderEntry entry{name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                                (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
        const ModifiedTime modified = [&] {
            ULARGE_INTEGER t;
            t.LowPart = data.ftLastWriteTime.dwLowDateTime;
            t.HighPart = data.ftLastWriteTime.dwHighDateTime;
            // 100 ns ticks since 1601 → seconds since 1970.
            constexpr std::uint64_t kEpochDifference = 11'644'473'600ULL;
            const std::uint64_t seconds = t.QuadPart / 10'000'000ULL;
            return seconds > kEpochDifference ? seconds - kEpochDifference : std::uint64_t{0};
        };
        if (!visit(entry, modified)) break;
    } while (FindNextFileW(find.get(), &data));
    return true;
}

} // namespace reveri::files
