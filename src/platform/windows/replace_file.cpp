#include "platform/replace_file.h"

#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

#include <vector>

namespace reveri::platform {

namespace {

// The file a symbolic link ends at, so that the link the user made stays in place; the path
// itself when it is no link or names nothing yet.
std::filesystem::path finalPath(const std::filesystem::path& target)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return target;
    const windows::UniqueHandle file = windows::adoptHandle(
        CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return target;
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return target;
        if (length < name.size()) return std::filesystem::path(std::wstring(name.data(), length));
        name.resize(length + 1);
    }
}

} // namespace

std::optional<std::string> replaceFile(const std::filesystem::path& target, const std::string& content)
{
    const std::filesystem::path file = finalPath(target);
    // Moving over a read-only file fails too; said first, so nothing is left behind.
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return windows::systemMessage(ERROR_ACCESS_DENIED);

    const std::filesystem::path temporary = file.parent_path() / (L"." + file.filename().wstring() + L".new");
    {
        const windows::UniqueHandle handle = windows::adoptHandle(CreateFileW(
            temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle) return windows::systemMessage(GetLastError());
        DWORD written = 0;
        const bool ok =
            WriteFile(handle.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
            written == content.size() && FlushFileBuffers(handle.get());
        if (!ok) {
            const DWORD error = GetLastError();
            DeleteFileW(temporary.c_str());
            return windows::systemMessage(error);
        }
    }
    // Replaces the old file in one step; the write-through flag has it on disk before returning.
    if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return windows::systemMessage(error);
    }
    return std::nullopt;
}

} // namespace reveri::platform
