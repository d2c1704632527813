#pragma once
#include "framework/app.hpp"

namespace corvane {

// The four update commands, bound to the application.
void update_get_channel_command(fw::App& app, fw::InvokeMessage& message);
void update_set_channel_command(fw::App& app, fw::InvokeMessage& message);
void update_check_command(fw::App& app, fw::InvokeMessage& message);
void update_install_command(fw::App& app, fw::InvokeMessage& message);

}  // namespace corvane
