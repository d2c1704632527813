#pragma once
// Whether a tray is actually on screen: a StatusNotifierItem is shown only while a host
// (a panel or a shell extension) is registered with the session bus's watcher.
#include <gio/gio.h>

namespace corvane {

// Asks org.kde.StatusNotifierWatcher for IsStatusNotifierHostRegistered on `connection`.
// No watcher, no answer within a second or any other failure counts as no host.
bool status_notifier_host_registered(GDBusConnection* connection);

}  // namespace corvane
