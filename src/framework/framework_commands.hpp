#pragma once
// The framework's own page commands: window, app, event, webview, dialog, shell and deep-link.
#include "framework/app.hpp"
#include "framework/ipc.hpp"

namespace corvane::fw {

// Opens a web or mail link with the desktop's default handler, as the page's shell|open
// does, with its checks: whatever leaves a page for the desktop's browser goes this way.
Status open_link(App& app, const std::string& url);

// Runs a "plugin|command" the capability has already allowed.
void handle_framework_command(App& app, InvokeMessage& message);

}  // namespace corvane::fw
