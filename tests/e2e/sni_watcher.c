/* A stand-in org.kde.StatusNotifierWatcher for the tray tests: owns the name
 * on the session bus and prints "registered SERVICE" for every item that
 * registers. Prints "ready" once the name is owned. */
#include <gio/gio.h>
#include <stdio.h>

/* The XML declares the methods and properties that GDBus will route here. main() parses it and
   hands the result to onBus() as user data, which exports the object; calls then land in onCall()
   and property reads in onGet(). All of it runs from one main loop that nothing quits, so the
   process lasts until it is killed. */
static const char* const introspection =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

static void onCall(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* iface,
                   const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer data)
{
    (void)bus, (void)sender, (void)path, (void)iface, (void)data;
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = NULL;
        /* "&s" borrows the string from params, so it is valid only during this call and must not
           be freed. */
        g_variant_get(params, "(&s)", &service);
        printf("registered %s\n", service);
        /* stdout is block-buffered when it is a pipe; without the flush a waiting reader would not
           see the line. */
        fflush(stdout);
    }
    g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* onGet(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* iface,
                       const gchar* property, GError** error, gpointer data)
{
    (void)bus, (void)sender, (void)path, (void)iface, (void)error, (void)data;
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    /* Left for RegisteredStatusNotifierItems: the list stays empty even after items have
       registered. */
    return g_variant_new_strv(NULL, 0);
}

static void onAcquired(GDBusConnection* bus, const gchar* name, gpointer data)
{
    (void)bus, (void)name, (void)data;
    printf("ready\n");
    fflush(stdout);
}

static void onBus(GDBusConnection* bus, const gchar* name, gpointer data)
{
    (void)name;
    static const GDBusInterfaceVTable vtable = {onCall, onGet, NULL, {0}};
    GDBusNodeInfo* info = data;
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, NULL, NULL, NULL);
}

int main(void)
{
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, NULL);
    if (!info) return 1;
    /* GDBus runs onBus before it requests the name, so the object is already exported when "ready"
       is printed. */
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, onBus,
                   onAcquired, NULL, info, NULL);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
