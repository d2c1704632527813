#pragma once
// The framework's own page commands: window, app, event, webview, dialog, shell and deep-link.
#include "framework/app.hpp"
#include "framework/ipc.hpp"

namespace corvane::fw {

// Runs a "plugin|command" the capability has already allowed.
void handle_framework_command(App& app, InvokeMessage& message);

}  // namespace corvane::fw
