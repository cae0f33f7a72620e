#include "platform/linux/autostart.h"

#include "platform/desktop_exec.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <glib.h>
#include <glib/gstdio.h>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace reveri::platform {
namespace {

constexpr const char* kEntryName = "fr.reveri.desktop.desktop";
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct GKeyFileDeleter {
    void operator()(GKeyFile* k) const { g_key_file_unref(k); }
};
struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

std::string ownExecutable()
{
    GError* raw = nullptr;
    GCharPtr target(g_file_read_link("/proc/self/exe", &raw));
    GErrorPtr error(raw);
    return target ? std::string(target.get()) : std::string();
}

// `program` as a desktop would find it (a bare name through PATH) is `executable`.
bool isSameExecutable(const std::string& program, const std::string& executable)
{
    if (executable.empty()) return false;
    std::string path = program;
    if (program.find('/') == std::string::npos) {
        GCharPtr found(g_find_program_in_path(program.c_str()));
        if (!found) return false;
        path = found.get();
    }
    if (path == executable) return true;
    std::error_code error;
    return std::filesystem::equivalent(path, executable, error) && !error;
}

std::string describe(const GError* error)
{
    return error && error->message ? std::string(error->message) : std::string("erreur inconnue");
}

} // namespace

std::string execValueFor(const std::string& path)
{
    std::string escaped;
    bool needsQuotes = false;
    for (char c : path) {
        if (kReserved.find(c) != std::string_view::npos) needsQuotes = true;
        // Inside quotes these four take a backslash.
        if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
        if (c == '%') escaped += '%';
        escaped += c;
    }
    if (!needsQuotes) {
        std::string plain;
        for (char c : path) plain += c == '%' ? std::string("%%") : std::string(1, c);
        return plain;
    }
    return "\"" + escaped + "\"";
}

Autostart::Autostart(std::string configDir, std::string executable)
    : executable_(executable.empty() ? ownExecutable() : std::move(executable))
{
    if (configDir.empty()) configDir = g_get_user_config_dir();
    GCharPtr path(g_build_filename(configDir.c_str(), "autostart", kEntryName, nullptr));
    entryPath_ = path.get();
}

bool Autostart::isEnabled() const
{
    GKeyFilePtr entry(g_key_file_new());
    if (!g_key_file_load_from_file(entry.get(), entryPath_.c_str(), G_KEY_FILE_NONE, nullptr)) return false;
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    // Entries switched off by the desktop's own session settings.
    if (g_key_file_get_boolean(entry.get(), group, "Hidden", nullptr)) return false;
    if (g_key_file_has_key(entry.get(), group, "X-GNOME-Autostart-enabled", nullptr) &&
        !g_key_file_get_boolean(entry.get(), group, "X-GNOME-Autostart-enabled", nullptr))
        return false;
    // An entry left by another copy of the program, or edited to run something else, is not ours.
    GCharPtr exec(g_key_file_get_string(entry.get(), group, "Exec", nullptr));
    if (!exec) return false;
    const auto arguments = execArguments(exec.get());
    return arguments && isSameExecutable(arguments->front(), executable_);
}

std::optional<std::string> Autostart::enable() const
{
    if (executable_.empty() || !g_path_is_absolute(executable_.c_str()))
        return "Démarrage automatique impossible : chemin du programme introuvable.";

    GKeyFilePtr entry(g_key_file_new());
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    g_key_file_set_string(entry.get(), group, "Type", "Application");
    g_key_file_set_string(entry.get(), group, "Name", "Reveri");
    g_key_file_set_string(entry.get(), group, "Comment", "Reveri — votre compagnon intelligent");
    g_key_file_set_string(entry.get(), group, "Exec", execValueFor(executable_).c_str());
    g_key_file_set_boolean(entry.get(), group, "Terminal", false);
    g_key_file_set_boolean(entry.get(), group, "X-GNOME-Autostart-enabled", true);

    gsize length = 0;
    GCharPtr data(g_key_file_to_data(entry.get(), &length, nullptr));
    GCharPtr folder(g_path_get_dirname(entryPath_.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0)
        return "Démarrage automatique impossible : " + std::string(g_strerror(errno));
    GError* raw = nullptr;
    const bool written =
        g_file_set_contents(entryPath_.c_str(), data.get(), static_cast<gssize>(length), &raw);
    GErrorPtr error(raw);
    if (!written) return "Démarrage automatique impossible : " + describe(error.get());
    return std::nullopt;
}

std::optional<std::string> Autostart::disable() const
{
    if (g_unlink(entryPath_.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return "Impossible de retirer le démarrage automatique : " + std::string(g_strerror(errno));
}

} // namespace reveri::platform
