#include "main/window/tray_menu.hpp"

#include "main/window/main_window.hpp"
#include "platform/fatal_error.hpp"

namespace corvane {

std::vector<TrayMenuItem> tray_menu_items() {
  // Created quit-drain, quit-cancel, open; listed with open first.
  const TrayMenuItem quit_drain{"quit-drain", "Drain Active Work & Quit (keep paused reviews)"};
  const TrayMenuItem quit_cancel{"quit-cancel", "Cancel Runs & Paused Reviews, then Quit\u2026"};
  const TrayMenuItem open{"open", "Open Corvane"};
  return {open, quit_drain, quit_cancel};
}

void on_tray_icon_event(fw::App& app) { reveal_main_window(app); }

void on_cancel_quit_answer(fw::App& app, bool confirmed) {
  if (!confirmed) return;
  if (auto* cancel = app.try_state<CancelOnQuit>()) {
    std::lock_guard lock(cancel->mutex);
    cancel->cancel = true;
  }
  app.request_exit(0);
}

void on_tray_menu_event(fw::App& app, const std::string& id) {
  if (id == "open") {
    reveal_main_window(app);
  } else if (id == "quit-drain") {
    app.request_exit(0);
  } else if (id == "quit-cancel") {
    // The dialog waits on a thread of its own, so the tray and windows keep working.
    GuardedThread("quit-dialog", [app]() mutable {
      const bool confirmed = app.ask({kQuitDialogTitle, kQuitDialogMessage, fw::MessageDialog::Buttons::YesNo, "", ""});
      on_cancel_quit_answer(app, confirmed);
    }).detach();
  }
}

Status build_tray(fw::App& app) {
  const auto& icons = app.context().default_window_icon;
  if (icons.empty()) return fail("no app icon");
  TrayConfig config;
  config.tooltip = "Corvane";
  config.icons = icons;
  // An installed theme icon is named after the application, as its desktop entry is.
  config.icon_name = app.context().package.identifier;
  config.items = tray_menu_items();
  config.on_activate = [app]() mutable { on_tray_icon_event(app); };
  config.on_menu_item = [app](const std::string& id) mutable { on_tray_menu_event(app, id); };
  return app.create_tray(std::move(config));
}

}  // namespace corvane
