#pragma once
#include "framework/app.hpp"

namespace corvane {

// The marker that the one-time autostart default has been applied.
inline constexpr const char* kAutostartMarkerText = "autostart default applied\n";

// Enables autostart once per installation and user; failures are dropped and retried at
// the next start.
void apply_autostart_default();

struct AutostartSetArgs {
  bool enabled = false;
};

void autostart_status_command(fw::App& app, fw::InvokeMessage& message);
void autostart_set_command(fw::App& app, fw::InvokeMessage& message, AutostartSetArgs args);

}  // namespace corvane
