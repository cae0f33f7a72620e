#pragma once
// Replacing a small file whole: a reader sees either the old content or the
// new, never a partial file.
#include <filesystem>
#include <optional>
#include <string>

namespace reveri::platform {

// The system's description of the failure, or nothing once `target` holds `content`.
std::optional<std::string> replaceFile(const std::filesystem::path& target, const std::string& content);

} // namespace reveri::platform
