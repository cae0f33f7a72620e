#include "files/opener.h"

#include "files/glib_ptr.h"

namespace reveri::files {
namespace {

constexpr int kShowItemsTimeoutMs = 5000;

std::string describe(const GError* error, const char* fallback)
{
    return error && error->message && *error->message ? std::string(error->message) : std::string(fallback);
}

class GioOpener final : public DesktopOpener {
public:
    std::optional<std::string> openUri(const std::string& uri) override
    {
        GError* raw = nullptr;
        if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return std::nullopt;
        GErrorPtr error(raw);
        return describe(error.get(), "Aucune application ne peut ouvrir ce lien.");
    }

    std::optional<std::string> openFolder(const std::string& path) override
    {
        GError* raw = nullptr;
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
        GErrorPtr error(raw);
        if (!uri) return describe(error.get(), "Chemin invalide.");
        return openUri(uri.get());
    }

    std::optional<std::string> showItem(const std::string& path) override
    {
        if (showWithFileManager(path)) return std::nullopt;
        GCharPtr parent(g_path_get_dirname(path.c_str()));
        return openFolder(parent.get());
    }

private:
    static bool showWithFileManager(const std::string& path)
    {
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        if (!uri) return false;
        GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!bus) return false;
        const gchar* uris[] = {uri.get(), nullptr};
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
            nullptr, &raw));
        GErrorPtr error(raw);
        return reply != nullptr;
    }
};

} // namespace

std::unique_ptr<DesktopOpener> makeDesktopOpener() { return std::make_unique<GioOpener>(); }

} // namespace reveri::files
