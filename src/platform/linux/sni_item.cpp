#include "platform/linux/sni_item.h"

#include "platform/linux/sni_pixmap.h"

#include <unistd.h>

namespace reveri::linux_desktop {
namespace {

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

constexpr const char* kEntryKey = "reveri-menu-entry";

struct NodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

GVariant* emptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The reference D-Bus reply for RequestName when the name is now ours.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kDoNotQueue = 4;

} // namespace

std::unique_ptr<StatusNotifierItem> StatusNotifierItem::create(GDBusConnection* bus,
                                                               std::span<const GObjectPtr<GdkPixbuf>> icons,
                                                               TrayActions actions, std::string& failure)
{
    if (!bus) {
        failure = "bus de session inaccessible";
        return nullptr;
    }
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
    item->actions_ = std::move(actions);
    item->bus_ = retain(bus);
    for (const auto& icon : icons) {
        GdkPixbuf* p = icon.get();
        if (gdk_pixbuf_get_bits_per_sample(p) != 8) continue;
        item->pixmaps_.push_back({gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p),
                                  sniPixmapBytes(gdk_pixbuf_read_pixels(p), gdk_pixbuf_get_width(p),
                                                 gdk_pixbuf_get_height(p), gdk_pixbuf_get_rowstride(p),
                                                 gdk_pixbuf_get_n_channels(p))});
    }

    // The menu first: the item's Menu property points at it.
    item->menuRoot_ = adopt(dbusmenu_menuitem_new());
    gint number = 1;
    for (const TrayMenuEntry& entry : kTrayMenu) {
        auto child = adopt(dbusmenu_menuitem_new_with_id(number++));
        if (!child) {
            failure = "menu de la zone de notification impossible à créer";
            return nullptr;
        }
        dbusmenu_menuitem_property_set(child.get(), DBUSMENU_MENUITEM_PROP_LABEL, entry.label);
        dbusmenu_menuitem_property_set_bool(child.get(), DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        g_object_set_data(G_OBJECT(child.get()), kEntryKey, const_cast<char*>(entry.id));
        g_signal_connect(child.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(onItemActivated),
                         item.get());
        dbusmenu_menuitem_child_append(item->menuRoot_.get(), child.get());
    }
    item->menuServer_ = adopt(dbusmenu_server_new(kMenuPath));
    if (!item->menuServer_) {
        failure = "menu de la zone de notification impossible à exporter";
        return nullptr;
    }
    dbusmenu_server_set_root(item->menuServer_.get(), item->menuRoot_.get());

    GError* raw = nullptr;
    std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> info(g_dbus_node_info_new_for_xml(kIntrospection, &raw));
    GErrorPtr error(raw);
    if (!info) {
        failure = error ? error->message : "description D-Bus invalide";
        return nullptr;
    }
    static const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};
    item->registration_ = g_dbus_connection_register_object(bus, kObjectPath, info->interfaces[0], &vtable,
                                                            item.get(), nullptr, &raw);
    error.reset(raw);
    if (item->registration_ == 0) {
        failure = std::string("icône de la zone de notification impossible à exporter : ") +
                  (error ? error->message : "erreur inconnue");
        return nullptr;
    }

    // The name hosts know the item by; taken now so that success is known here.
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), kDoNotQueue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
    error.reset(raw);
    guint32 outcome = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &outcome);
        g_variant_unref(reply);
    }
    if (outcome != kPrimaryOwner) {
        failure = "nom D-Bus de l’icône de notification indisponible" +
                  (error ? std::string(" : ") + error->message : std::string());
        return nullptr;
    }
    item->busName_ = name;
    return item;
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
    for (GList* c = menuRoot_ ? dbusmenu_menuitem_get_children(menuRoot_.get()) : nullptr; c; c = c->next)
        g_signal_handlers_disconnect_by_data(c->data, this);
}

void StatusNotifierItem::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                      GVariant*, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Only the primary activation (a left click) acts; the menu is the host's
    // to open from the Menu property.
    if (g_strcmp0(method, "Activate") == 0 && self->actions_.show) self->actions_.show();
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierItem::pixmaps() const
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const Pixmap& p : pixmaps_) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", p.width, p.height, bytes);
    }
    return g_variant_builder_end(&builder);
}

GVariant* StatusNotifierItem::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                            const gchar* property, GError** error, gpointer data)
{
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string_view p = property;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(kTrayId);
    if (p == "Title") return g_variant_new_string(kTrayTooltip);
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
        return g_variant_new_string("");
    if (p == "IconPixmap") return self->pixmaps();
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return emptyPixmaps();
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), kTrayTooltip, "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "Propriété inconnue : %s", property);
    return nullptr;
}

void StatusNotifierItem::onItemActivated(DbusmenuMenuitem* item, guint, gpointer data)
{
    auto* self = static_cast<StatusNotifierItem*>(data);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kEntryKey));
    if (id) runTrayMenuEntry(id, self->actions_);
}

} // namespace reveri::linux_desktop
