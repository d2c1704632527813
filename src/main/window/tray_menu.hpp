#pragma once
// The tray: reveal on a left click, and the quit choices.
#include <mutex>

#include "framework/app.hpp"

namespace corvane {

// When set, the quit path cancels running work instead of draining it.
struct CancelOnQuit {
  std::mutex mutex;
  bool cancel = false;
};

inline constexpr const char* kQuitDialogTitle = "Cancel workflow work and quit?";
inline constexpr const char* kQuitDialogMessage =
    "This cancels active runs and pending review/debug pauses. Active steps stop at a safe boundary; paused "
    "decisions are rejected. Saved run history remains available after restart.";

// The menu items in the order the menu lists them.
std::vector<TrayMenuItem> tray_menu_items();

void on_tray_icon_event(fw::App& app);
void on_tray_menu_event(fw::App& app, const std::string& id);
void on_cancel_quit_answer(fw::App& app, bool confirmed);

// Builds the tray; "no app icon" when the application has no default window icon.
Status build_tray(fw::App& app);

}  // namespace corvane
