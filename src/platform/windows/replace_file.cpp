#include "platform/replace_file.h"

#include "platform/windows/handles.h"
#include "platform/windows/wide_text.h"

namespace reveri::platform {

std::optional<std::string> replaceFile(const std::filesystem::path& target, const std::string& content)
{
    const std::filesystem::path temporary = target.parent_path() / L".config.json.new";
    {
        const windows::UniqueHandle file = windows::adoptHandle(CreateFileW(
            temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return windows::systemMessage(GetLastError());
        DWORD written = 0;
        const bool ok = WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                        written == content.size() && FlushFileBuffers(file.get());
        if (!ok) {
            const DWORD error = GetLastError();
            DeleteFileW(temporary.c_str());
            return windows::systemMessage(error);
        }
    }
    // Replaces the old file in one step; the write-through flag has it on disk before returning.
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return windows::systemMessage(error);
    }
    return std::nullopt;
}

} // namespace reveri::platform
