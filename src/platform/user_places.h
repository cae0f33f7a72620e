#pragma once
// Per-user places and names the core reads from the system.
#include <filesystem>
#include <optional>
#include <string>

namespace reveri::platform {

// The folder that holds per-user settings folders ($XDG_CONFIG_HOME,
// %APPDATA%); nothing when the system does not know it.
std::optional<std::filesystem::path> userConfigBase();

// This computer's name as the user knows it (host name, COMPUTERNAME); may be empty.
std::string computerName();

} // namespace reveri::platform
