/*
 * Sets up the window, backend thread and tray in a fixed order; only a failure of the window or
 * the tray is returned.
 */
#include "main/window/setup_app.hpp"

#include "main/commands/autostart_commands.hpp"
#include "main/startup/backend_thread.hpp"
#include "main/window/main_window.hpp"
#include "main/window/tray_menu.hpp"
#include "platform/fatal_error.hpp"

namespace corvane {

Status setup_app(fw::App& app) {
  if (auto created = create_main_window(app); !created) return created;
  choose_reveal_mode(app);
  apply_autostart_default();
  start_backend_thread(app);
  // Managed before the tray exists, because the tray's cancelling quit looks this state up and
  // skips the flag without it.
  app.manage(std::make_shared<CancelOnQuit>());
  return build_tray(app);
}

void on_second_instance(fw::App& app, std::optional<std::string> argument) {
  if (argument) app.emit("deep-link://new-url", fw::Json::array({std::move(*argument)}));
  reveal_main_window(app);
}

}  // namespace corvane
