#pragma once
// org.kde.StatusNotifierItem exported on the session bus under its own name,
// with the menu exported by libdbusmenu at the item's Menu path.
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/tray.h"

#include <libdbusmenu-glib/server.h>

#include <cstdint>
#include <string>
#include <vector>

namespace reveri::linux_desktop {

class StatusNotifierItem {
public:
    static constexpr const char* kObjectPath = "/StatusNotifierItem";
    static constexpr const char* kMenuPath = "/MenuBar";

    // Null with `failure` set when the object or its name cannot be had.
    static std::unique_ptr<StatusNotifierItem> create(GDBusConnection* bus,
                                                      std::span<const GObjectPtr<GdkPixbuf>> icons,
                                                      TrayActions actions, std::string& failure);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // The unique well-known name a watcher is told about.
    const std::string& busName() const { return busName_; }

private:
    StatusNotifierItem() = default;
    static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer self);
    static void onItemActivated(DbusmenuMenuitem* item, guint timestamp, gpointer self);
    GVariant* pixmaps() const;

    struct Pixmap {
        int width, height;
        std::vector<std::uint8_t> argb;
    };
    TrayActions actions_;
    std::vector<Pixmap> pixmaps_;
    GObjectPtr<GDBusConnection> bus_;
    guint registration_ = 0;
    std::string busName_;
    GObjectPtr<DbusmenuServer> menuServer_;
    GObjectPtr<DbusmenuMenuitem> menuRoot_;
};

} // namespace reveri::linux_desktop
