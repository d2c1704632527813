/*
 * Reads one boolean property from the watcher over D-Bus with a blocking call and turns a failure
 * into false.
 */
#include "framework/gtk/tray_host.hpp"

namespace corvane {

bool status_notifier_host_registered(GDBusConnection* connection) {
  if (connection == nullptr) return false;
  constexpr int answer_within_ms = 1000;
  // No auto-start: a watcher that is only activatable has no host yet.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, answer_within_ms, nullptr, nullptr);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The reply type only promises a variant, so its content is checked to be a boolean before it is
  // read.
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  // g_variant_get handed out a reference of its own for v, so value is released as well as reply.
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

}  // namespace corvane
