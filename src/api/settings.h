#pragma once
// config.json in the user's configuration folder: the server address, read
// anew on every use.
#include "api/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reveri::api {

inline constexpr std::string_view kAppId = "fr.reveri.desktop";

class SettingsFile {
public:
    // Without a folder: $XDG_CONFIG_HOME/fr.reveri.desktop.
    explicit SettingsFile(std::optional<std::filesystem::path> folder = std::nullopt);

    // Creates the folder when missing; gives the path of config.json or the error text.
    Result<std::filesystem::path> configFilePath() const;
    // The built-in address while no config.json exists, else the address the file holds. A file
    // that exists but holds no usable address is an error, never the built-in address: the
    // device token would go to a server the user did not choose.
    Result<std::string> readServerAddress() const;
    // set_api_url: validates, then replaces the file. No value on success, else the error text.
    std::optional<std::string> setServerAddress(std::string_view typed) const;

private:
    std::optional<std::filesystem::path> folder_;
};

// The exact bytes written for a stored address: a 3-line object, no trailing newline.
std::string settingsFileText(const std::string& address);

// The address a file's content selects, or why it selects none (a sentence).
Result<std::string> serverAddressFromText(std::string_view content);

} // namespace reveri::api
