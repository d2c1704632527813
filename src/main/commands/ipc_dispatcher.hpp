#pragma once
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace corvane {

// The invoke handler for the shell's own commands. False for names it does not know.
bool dispatch_ipc_command(fw::App& app, fw::InvokeMessage& message);

// The names the dispatcher knows, in byte order.
std::vector<std::string> shell_command_names();

}  // namespace corvane
