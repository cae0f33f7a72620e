#include "api/settings.h"

#include "api/server_address.h"
#include "files/path_text.h"
#include "util/text.h"

#include "platform/replace_file.h"
#include "platform/user_places.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace reveri::api {

namespace fs = std::filesystem;

namespace {

Result<fs::path> folderOf(const std::optional<fs::path>& chosen)
{
    if (chosen) return Result<fs::path>::success(*chosen);
    const auto base = platform::userConfigBase();
    if (!base)
        return Result<fs::path>::failure(
            "Dossier de configuration introuvable : le dossier de configuration de l’utilisateur est inconnu.");
    return Result<fs::path>::success(*base / kAppId);
}

// `reason` is a sentence; the way out is saving an address, which replaces the file whole.
Result<std::string> unusableFile(const fs::path& file, const std::string& reason)
{
    return Result<std::string>::failure("Fichier de réglages inutilisable (" + files::utf8FromPath(file) + "). " +
                                        reason + " Enregistrez de nouveau l’adresse du serveur.");
}

std::string readFailure(const std::error_code& error)
{
    return error ? "Lecture impossible : " + error.message() + "." : std::string("Lecture impossible.");
}

} // namespace

SettingsFile::SettingsFile(std::optional<fs::path> folder) : folder_(std::move(folder)) {}

Result<fs::path> SettingsFile::configFilePath() const
{
    auto folder = folderOf(folder_);
    if (!folder.ok()) return folder;
    std::error_code error;
    fs::create_directories(folder.value(), error);
    if (error) return Result<fs::path>::failure(error.message());
    return Result<fs::path>::success(folder.value() / "config.json");
}

Result<std::string> serverAddressFromText(std::string_view content)
{
    using R = Result<std::string>;
    if (!text::isValidUtf8(content)) return R::failure("Son contenu n’est pas du texte UTF-8.");
    const nlohmann::json document = nlohmann::json::parse(content, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return R::failure("Son contenu n’est pas un objet JSON valide.");
    const auto member = document.find("api_url");
    if (member == document.end() || !member->is_string())
        return R::failure("Il n’indique pas d’adresse de serveur (api_url).");
    return normalizeServerAddress(member->get<std::string>());
}

Result<std::string> SettingsFile::readServerAddress() const
{
    const auto folder = folderOf(folder_);
    if (!folder.ok()) return Result<std::string>::failure(folder.error());
    // Created on first use like every other path to the file; a folder that cannot be made
    // holds no file, which the look below finds out.
    std::error_code ignored;
    fs::create_directories(folder.value(), ignored);
    const fs::path file = folder.value() / "config.json";

    std::error_code error;
    const fs::file_status link = fs::symlink_status(file, error);
    if (link.type() == fs::file_type::not_found) return Result<std::string>::success(std::string(kDefaultApiUrl));
    if (error) return unusableFile(file, readFailure(error));
    // A link whose target is gone is not an absent file: the user chose it.
    const fs::file_status target = fs::status(file, error);
    if (target.type() == fs::file_type::not_found) return unusableFile(file, "Le lien mène à un fichier absent.");
    if (error) return unusableFile(file, readFailure(error));
    if (target.type() != fs::file_type::regular) return unusableFile(file, "Ce n’est pas un fichier.");

    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return unusableFile(file, readFailure(std::error_code(errno, std::generic_category())));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return unusableFile(file, readFailure({}));
    auto address = serverAddressFromText(content.str());
    if (!address.ok()) return unusableFile(file, address.error());
    return address;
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
