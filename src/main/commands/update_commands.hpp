/*
 * Declares the updater's page commands and the decoded arguments they take.
 */
#pragma once
#include <optional>
#include <string>

#include "framework/app.hpp"

namespace corvane {

struct UpdateChannelArgs {
  std::string channel;
};
struct UpdateCheckArgs {
  std::optional<std::string> channel;
};
struct UpdateInstallArgs {
  std::optional<std::string> channel;
  // Decoded from the page's `accessToken` and handed to the installation only; the check takes no
  // token.
  std::optional<std::string> access_token;
};

// The four update commands, bound to the application.
void update_get_channel_command(fw::App& app, fw::InvokeMessage& message);
void update_set_channel_command(fw::App& app, fw::InvokeMessage& message, UpdateChannelArgs args);
// Check and install return before their work is done; the answer follows from the blocking pool.
void update_check_command(fw::App& app, fw::InvokeMessage& message, UpdateCheckArgs args);
void update_install_command(fw::App& app, fw::InvokeMessage& message, UpdateInstallArgs args);

}  // namespace corvane
