/* A status notifier watcher for the program tests, standing for a desktop panel that shows
   tray items: owns org.kde.StatusNotifierWatcher on the session bus, takes item
   registrations, and reports a host as registered unless started with --no-host.
   Prints "ready" once it owns the name; runs until it is killed. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* introspection =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg name='service' type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

static gboolean host_registered = TRUE;
static GPtrArray* items;

static void on_method(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)path, (void)interface, (void)data;
  if (strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = NULL;
    g_variant_get(parameters, "(&s)", &service);
    /* An item may register with its object path only; it is then known by its sender. */
    g_ptr_array_add(items, g_strdup(service[0] == '/' ? sender : service));
  }
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* on_property(GDBusConnection* connection, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* name, GError** error, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)error, (void)data;
  if (strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(host_registered);
  if (strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv((const gchar* const*)items->pdata, items->len);
}

static const GDBusInterfaceVTable vtable = {on_method, on_property, NULL, {0}};

static void on_bus(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)name;
  GDBusNodeInfo* info = data;
  GError* error = NULL;
  if (!g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0], &vtable, NULL, NULL,
                                         &error)) {
    fprintf(stderr, "sni_watcher: %s\n", error->message);
    exit(1);
  }
}

static void on_name(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  printf("ready\n");
  fflush(stdout);
}

static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection, (void)data;
  fprintf(stderr, "sni_watcher: could not own %s\n", name);
  exit(1);
}

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && strcmp(argv[1], "--no-host") != 0)) {
    fprintf(stderr, "usage: sni_watcher [--no-host]\n");
    return 2;
  }
  host_registered = argc == 1;
  items = g_ptr_array_new();
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, NULL);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus,
                 on_name, on_name_lost, info, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
