/*
 * Wraps a GtkStatusIcon and a GTK menu built from the shared entry table. The constructor connects
 * their signals with the object itself as user data, so the destructor disconnects them before
 * that address goes stale. A primary button release runs the show action, and the popup-menu
 * signal opens the menu. A chosen entry is identified by the id stored on its menu item, which
 * goes to runTrayMenuEntry with the actions.
 */
#include "platform/linux/status_icon_tray.h"

// GtkStatusIcon is deprecated, and still the way to reach an XEmbed tray.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace reveri::linux_desktop {
namespace {
constexpr const char* kEntryKey = "reveri-menu-entry";
}

StatusIconTray::StatusIconTray(std::span<const GObjectPtr<GdkPixbuf>> icons, TrayActions actions)
    : actions_(std::move(actions))
{
    // The largest picture: the tray scales it down to its own size.
    icon_ = adopt(icons.empty() ? gtk_status_icon_new() : gtk_status_icon_new_from_pixbuf(icons.back().get()));
    // Without an icon no menu is built either: menu_ stays null and created() returns false.
    if (!icon_) return;
    gtk_status_icon_set_visible(icon_.get(), FALSE);
    gtk_status_icon_set_name(icon_.get(), kTrayId);
    gtk_status_icon_set_title(icon_.get(), kTrayTooltip);
    gtk_status_icon_set_tooltip_text(icon_.get(), kTrayTooltip);

    GtkWidget* menu = gtk_menu_new();
    // A new GTK widget starts with a floating reference; sinking it gives menu_ a real one to own.
    menu_ = adopt(GTK_WIDGET(g_object_ref_sink(menu)));
    for (const TrayMenuEntry& entry : kTrayMenu) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.label);
        // GObject data holds the bare pointer, not a copy, so the id text must outlive the menu
        // item.
        g_object_set_data(G_OBJECT(item), kEntryKey, const_cast<char*>(entry.id));
        g_signal_connect(item, "activate", G_CALLBACK(onMenuItem), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);

    g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(onButtonRelease), this);
    g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(onPopupMenu), this);
}

StatusIconTray::~StatusIconTray()
{
    if (icon_) g_signal_handlers_disconnect_by_data(icon_.get(), this);
    if (menu_) {
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu_.get()));
        for (GList* i = items; i; i = i->next) g_signal_handlers_disconnect_by_data(i->data, this);
        // Frees the list nodes only; the items still belong to the menu, destroyed next.
        g_list_free(items);
        gtk_widget_destroy(menu_.get());
    }
}

void StatusIconTray::setVisible(bool visible)
{
    if (icon_) gtk_status_icon_set_visible(icon_.get(), visible);
}

gboolean StatusIconTray::onButtonRelease(GtkStatusIcon*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<StatusIconTray*>(data);
    // An empty show action makes the click do nothing.
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_RELEASE && self->actions_.show)
        self->actions_.show();
    return FALSE;
}

void StatusIconTray::onPopupMenu(GtkStatusIcon*, guint, guint, gpointer data)
{
    auto* self = static_cast<StatusIconTray*>(data);
    // With a null event GTK uses the current one to place the menu.
    gtk_menu_popup_at_pointer(GTK_MENU(self->menu_.get()), nullptr);
}

void StatusIconTray::onMenuItem(GtkMenuItem* item, gpointer data)
{
    auto* self = static_cast<StatusIconTray*>(data);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEntryKey));
    if (id) runTrayMenuEntry(id, self->actions_);
}

} // namespace reveri::linux_desktop

G_GNUC_END_IGNORE_DEPRECATIONS
