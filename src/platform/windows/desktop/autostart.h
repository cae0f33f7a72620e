#pragma once
// Start at login through the user's Run key: one value naming this executable
// by its absolute path, quoted, with no arguments.
#include <optional>
#include <string>

namespace reveri::platform::windows {

inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kRunValue = L"Reveri Desktop";

class RunKeyAutostart {
public:
    // Empty: the running executable.
    explicit RunKeyAutostart(std::wstring executable = {});

    bool isEnabled() const;
    // Each answers a description of the failure, or nothing.
    std::optional<std::string> enable() const;
    std::optional<std::string> disable() const;

    // The value's data: the path in quotes, as the shell reads a command line.
    std::wstring command() const;

private:
    std::wstring executable_;
};

} // namespace reveri::platform::windows
