#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu exported as a
// com.canonical.dbusmenu object. Hosts call Activate on a left click and show the menu
// themselves on a right click.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/tray.hpp"
#include "platform/result.hpp"

namespace corvane {

inline constexpr const char* tray_item_path = "/StatusNotifierItem";
inline constexpr const char* tray_menu_path = "/MenuBar";

class Tray {
 public:
  struct State;
  explicit Tray(std::shared_ptr<State> state);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The well-known name the item owns: "org.kde.StatusNotifierItem-{pid}-{n}".
  const std::string& bus_name() const;
  // True while a tray host shows the item; asked on the item's own connection.
  bool host_registered() const;

 private:
  std::shared_ptr<State> state_;
};

// Whose item it is: its Id on the bus (the application's identifier), and the prefix of
// the lines it writes to standard error.
struct TrayOwner {
  std::string item_id;
  std::string log_prefix;
};

// Exports the item and its menu on a connection of its own to the session bus and
// registers it with org.kde.StatusNotifierWatcher, now and whenever a watcher appears.
// Call on the main thread; method calls and the callbacks are handled on the default
// main context, the callbacks after the caller has had its reply.
Result<std::unique_ptr<Tray>> create_tray(TrayOwner owner, TrayConfig config);

}  // namespace corvane
