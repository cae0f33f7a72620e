/*
 * Runs two tray icons side by side and decides when the XEmbed one shows. With a bus item, the
 * watcher's presence drives it: an appearing watcher is asked to register the item, the
 * asynchronous reply hides or shows the XEmbed icon, and a vanishing watcher brings it back.
 * Without a bus item, the XEmbed icon is shown at once and no watch is set up.
 */
#include "platform/linux/tray.h"

#include "platform/linux/sni_item.h"
#include "platform/linux/status_icon_tray.h"

namespace reveri::linux_desktop {
namespace {
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
}

std::unique_ptr<Tray> Tray::create(GDBusConnection* bus, std::span<const GObjectPtr<GdkPixbuf>> icons,
                                   TrayActions actions, std::string& failure)
{
    std::unique_ptr<Tray> tray(new Tray());
    std::string itemFailure;
    tray->item_ = StatusNotifierItem::create(bus, icons, actions, itemFailure);
    // The item received its own copy of the actions, so they can be moved here.
    tray->fallback_ = std::make_unique<StatusIconTray>(icons, std::move(actions));
    // From here on a null fallback_ stands for an icon that could not be made.
    if (!tray->fallback_->created()) tray->fallback_.reset();

    if (!tray->item_) {
        if (!tray->fallback_) {
            failure = "icône de la zone de notification impossible à créer : " + itemFailure;
            return nullptr;
        }
        tray->fallback_->setVisible(true);
        return tray;
    }
    // The XEmbed icon shows only while no watcher runs, so a desktop never
    // shows the companion twice.
    tray->bus_ = retain(bus);
    tray->cancellable_ = adopt(g_cancellable_new());
    // The callbacks get the raw Tray pointer; it stays valid when the unique_ptr is returned, as
    // the heap object does not move.
    tray->watch_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, onWatcherAppeared,
                                                  onWatcherVanished, tray.get(), nullptr);
    return tray;
}

Tray::~Tray()
{
    // A registration still pending then ends as cancelled, which tells onRegistered not to touch
    // this object.
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
    if (watch_ != 0) g_bus_unwatch_name(watch_);
}

void Tray::onWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data)
{
    auto* self = static_cast<Tray*>(data);
    g_dbus_connection_call(bus, owner, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->item_->busName().c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           self->cancellable_.get(), onRegistered, self);
}

void Tray::onRegistered(GObject* bus, GAsyncResult* result, gpointer data)
{
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw);
    GErrorPtr error(raw);
    // This test comes before data is used, because after a cancellation the Tray may already be
    // destroyed.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<Tray*>(data);
    // After this the pointer serves only for the null test that tells success from failure.
    if (reply) g_variant_unref(reply);
    // A watcher that refuses the item leaves the XEmbed icon as the way in.
    if (self->fallback_) self->fallback_->setVisible(reply == nullptr);
}

void Tray::onWatcherVanished(GDBusConnection*, const gchar*, gpointer data)
{
    auto* self = static_cast<Tray*>(data);
    if (self->fallback_) self->fallback_->setVisible(true);
}

} // namespace reveri::linux_desktop
