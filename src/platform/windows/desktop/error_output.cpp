#include "platform/windows/desktop/error_output.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

namespace reveri::platform::windows {

void writeErrorOutput(std::string_view utf8Line)
{
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
        handle = GetStdHandle(STD_ERROR_HANDLE);
        if (!handle || handle == INVALID_HANDLE_VALUE) return;
    }
    const std::string line = std::string(utf8Line) + "\n";
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // A console shows UTF-16 whatever its code page.
        const std::wstring wide = toWide(line);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

} // namespace reveri::platform::windows
