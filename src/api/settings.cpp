#include "api/settings.h"

#include "api/server_address.h"
#include "util/text.h"

#include "platform/replace_file.h"
#include "platform/user_places.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace reveri::api {

namespace fs = std::filesystem;

SettingsFile::SettingsFile(std::optional<fs::path> folder) : folder_(std::move(folder)) {}

Result<fs::path> SettingsFile::configFilePath() const
{
    fs::path folder;
    if (folder_) {
        folder = *folder_;
    } else {
        const auto base = platform::userConfigBase();
        if (!base)
            return Result<fs::path>::failure(
                "Dossier de configuration introuvable : le dossier de configuration de l’utilisateur est inconnu.");
        folder = *base / kAppId;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Result<fs::path>::failure(error.message());
    return Result<fs::path>::success(folder / "config.json");
}

std::string serverAddressFromText(std::string_view content)
{
    if (!text::isValidUtf8(content)) return std::string(kDefaultApiUrl);
    const nlohmann::json document = nlohmann::json::parse(content, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::string(kDefaultApiUrl);
    const auto member = document.find("api_url");
    if (member == document.end() || !member->is_string()) return std::string(kDefaultApiUrl);
    auto normalized = normalizeServerAddress(member->get<std::string>());
    return normalized.ok() ? normalized.value() : std::string(kDefaultApiUrl);
}

std::string SettingsFile::readServerAddress() const
{
    const auto path = configFilePath();
    if (!path.ok()) return std::string(kDefaultApiUrl);
    std::ifstream in(path.value(), std::ios::binary);
    if (!in) return std::string(kDefaultApiUrl);
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::string(kDefaultApiUrl);
    return serverAddressFromText(content.str());
}

std::string settingsFileText(const std::string& address)
{
    return nlohmann::json{{"api_url", address}}.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> SettingsFile::setServerAddress(std::string_view typed) const
{
    if (text::isBlank(typed)) return std::string("L'adresse du serveur ne peut pas être vide.");
    auto normalized = normalizeServerAddress(typed);
    if (!normalized.ok()) return normalized.error();
    const auto path = configFilePath();
    if (!path.ok()) return path.error();
    if (auto failure = platform::replaceFile(path.value(), settingsFileText(normalized.value())))
        return "Enregistrement impossible : " + *failure;
    return std::nullopt;
}

} // namespace reveri::api
