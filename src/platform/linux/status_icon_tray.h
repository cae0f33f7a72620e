/*
 * Declares the owner of one status icon and its menu. Construction can fail without throwing, so
 * callers check created() afterwards; on a failed icon setVisible does nothing.
 */
#pragma once
// The XEmbed tray icon, for desktops whose tray has no StatusNotifierWatcher.
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/tray.h"

#include <gtk/gtk.h>

namespace reveri::linux_desktop {

class StatusIconTray {
public:
    // Created hidden.
    StatusIconTray(std::span<const GObjectPtr<GdkPixbuf>> icons, TrayActions actions);
    ~StatusIconTray();
    // The connected signal handlers hold this object's address, so a copy would not receive their
    // calls.
    StatusIconTray(const StatusIconTray&) = delete;
    StatusIconTray& operator=(const StatusIconTray&) = delete;

    bool created() const { return icon_ != nullptr; }
    void setVisible(bool visible);

private:
    static gboolean onButtonRelease(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static void onPopupMenu(GtkStatusIcon*, guint button, guint time, gpointer self);
    static void onMenuItem(GtkMenuItem* item, gpointer self);

    TrayActions actions_;
    GObjectPtr<GtkStatusIcon> icon_;
    GObjectPtr<GtkWidget> menu_;
};

} // namespace reveri::linux_desktop
