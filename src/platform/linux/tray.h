#pragma once
// The tray icon and its menu. A StatusNotifierItem of our own over D-Bus, so a
// left click (Activate) shows the companion and the menu stays on the
// secondary click; an XEmbed icon (GtkStatusIcon) while no StatusNotifierWatcher
// runs on the session bus.
#include "platform/linux/gobject_ptr.h"
#include "platform/tray_menu.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace reveri::linux_desktop {

inline constexpr const char* kTrayId = "reveri-tray";
using platform::kTrayMenu;
using platform::kTrayTooltip;
using platform::runTrayMenuEntry;
using platform::TrayActions;
using platform::TrayMenuEntry;

class StatusNotifierItem;
class StatusIconTray;

class Tray {
public:
    // Null, with `failure` set, when neither the bus item nor the XEmbed
    // icon could be made. The bus item counts as made once it is exported
    // under its own name, whether or not a tray host is watching yet.
    static std::unique_ptr<Tray> create(GDBusConnection* bus, std::span<const GObjectPtr<GdkPixbuf>> icons,
                                        TrayActions actions, std::string& failure);
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

private:
    Tray() = default;
    static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer self);
    static void onRegistered(GObject* bus, GAsyncResult* result, gpointer self);

    std::unique_ptr<StatusNotifierItem> item_;
    std::unique_ptr<StatusIconTray> fallback_;
    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<GCancellable> cancellable_;
    guint watch_ = 0;
};

} // namespace reveri::linux_desktop
