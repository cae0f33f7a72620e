#include "files/opener.h"

#include "files/glib_ptr.h"

namespace reveri::files {
namespace {

std::string describe(const GError* error, const char* fallback)
{
    return error && error->message && *error->message ? std::string(error->message) : std::string(fallback);
}

OpenOutcome launchDefault(const std::string& uri)
{
    GError* raw = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return std::nullopt;
    GErrorPtr error(raw);
    return describe(error.get(), "Aucune application ne peut ouvrir ce lien.");
}

OpenOutcome openFolderAt(const std::string& path)
{
    GError* raw = nullptr;
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    GErrorPtr error(raw);
    if (!uri) return describe(error.get(), "Chemin invalide.");
    return launchDefault(uri.get());
}

// One ShowItems call under way.
struct ShowCall {
    std::string path;
    std::function<void(OpenOutcome)> done;

    // The file manager could not show it: its folder opens instead.
    void fallBack()
    {
        GCharPtr parent(g_path_get_dirname(path.c_str()));
        done(openFolderAt(parent.get()));
    }
};

void onShown(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ShowCall> call(static_cast<ShowCall*>(data));
    GError* raw = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(raw);
    if (reply)
        call->done(std::nullopt);
    else
        call->fallBack();
}

class GioOpener final : public DesktopOpener {
public:
    explicit GioOpener(std::chrono::milliseconds showItemsTimeout) : showItemsTimeout_(showItemsTimeout) {}

    OpenOutcome openUri(const std::string& uri) override { return launchDefault(uri); }
    OpenOutcome openFolder(const std::string& path) override { return openFolderAt(path); }

    void showItem(const std::string& path, std::function<void(OpenOutcome)> done) override
    {
        auto call = std::make_unique<ShowCall>(ShowCall{path, std::move(done)});
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        // The session bus is the one the application already holds: no wait here.
        GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!uri || !bus) {
            call->fallBack();
            return;
        }
        const gchar* uris[] = {uri.get(), nullptr};
        // A time-out ends the call like a failure: the folder opens. A file
        // manager that answers later still shows the item beside it.
        g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(showItemsTimeout_.count()), nullptr,
                               onShown, call.release());
    }

private:
    std::chrono::milliseconds showItemsTimeout_;
};

} // namespace

std::unique_ptr<DesktopOpener> makeDesktopOpener(std::chrono::milliseconds showItemsTimeout)
{
    return std::make_unique<GioOpener>(showItemsTimeout);
}

} // namespace reveri::files
