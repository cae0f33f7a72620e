/* A stand-in org.freedesktop.FileManager1 for the conversation tests: owns
 * the name on the session bus and prints "show URI" for every item it is
 * asked to show. Prints "ready" once the name is owned. */
#include <gio/gio.h>
#include <stdio.h>

static const char* const introspection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg name='URIs' type='as' direction='in'/>"
    "<arg name='StartupId' type='s' direction='in'/></method>"
    "<method name='ShowFolders'><arg name='URIs' type='as' direction='in'/>"
    "<arg name='StartupId' type='s' direction='in'/></method>"
    "</interface></node>";

static void onCall(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* iface,
                   const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer data)
{
    (void)bus, (void)sender, (void)path, (void)iface, (void)data;
    GVariantIter* uris = NULL;
    const gchar* startup = NULL;
    g_variant_get(params, "(as&s)", &uris, &startup);
    const gchar* uri = NULL;
    while (g_variant_iter_loop(uris, "&s", &uri)) printf("%s %s\n", g_strcmp0(method, "ShowItems") == 0 ? "show" : "folder", uri);
    g_variant_iter_free(uris);
    fflush(stdout);
    g_dbus_method_invocation_return_value(invocation, NULL);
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
    static const GDBusInterfaceVTable vtable = {onCall, NULL, NULL, {0}};
    GDBusNodeInfo* info = data;
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, NULL, NULL,
                                      NULL);
}

int main(void)
{
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, NULL);
    if (!info) return 1;
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, onBus, onAcquired,
                   NULL, info, NULL);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
