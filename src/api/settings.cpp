#include "api/settings.h"

#include "api/server_address.h"
#include "util/text.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace reveri::api {

namespace fs = std::filesystem;

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

// Writes `content` next to `target` and renames it over `target`, so a reader
// sees either the old file or the new one, never a partial one.
std::optional<std::string> replaceFile(const fs::path& target, const std::string& content)
{
    std::string pattern = (target.parent_path() / ".config.json.XXXXXX").string();
    Fd file{::mkstemp(pattern.data())};
    if (file.fd < 0) return std::string(std::strerror(errno));
    const fs::path temporary = pattern;
    auto fail = [&](int error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return std::optional<std::string>(std::strerror(error));
    };
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(file.fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(file.fd) != 0) return fail(errno);
    if (::close(file.release()) != 0) return fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
    return std::nullopt;
}

} // namespace

SettingsFile::SettingsFile(std::optional<fs::path> folder) : folder_(std::move(folder)) {}

Result<fs::path> SettingsFile::configFilePath() const
{
    fs::path folder;
    if (folder_) {
        folder = *folder_;
    } else {
        const gchar* base = g_get_user_config_dir();
        if (!base || !*base)
            return Result<fs::path>::failure(
                "Dossier de configuration introuvable : le dossier de configuration de l’utilisateur est inconnu.");
        folder = fs::path(base) / kAppId;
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
    if (auto failure = replaceFile(path.value(), settingsFileText(normalized.value())))
        return "Enregistrement impossible : " + *failure;
    return std::nullopt;
}

} // namespace reveri::api
