#pragma once
#include "framework/app.hpp"

namespace corvane {

// The setup hook: runs once on the main thread when the event loop is ready.
Status setup_app(fw::App& app);

// A second launch: forwards its first argument as a deep link and brings the window up.
void on_second_instance(fw::App& app, std::optional<std::string> argument);

}  // namespace corvane
