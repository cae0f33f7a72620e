#pragma once
// Paths are UTF-8 strings throughout the host; these turn them into the
// library's path type and name the platform's separator.
#include <filesystem>
#include <string>
#include <string_view>

namespace reveri::files {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

inline std::filesystem::path pathFromUtf8(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace reveri::files
