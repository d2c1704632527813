/*
 * Turns the loosely typed arguments of a page's call into the structs that command bodies take.
 * Each decoder stops at its first failing argument and passes that error on unchanged. The check
 * at the end finds a command's decoder by name and keeps only its verdict, dropping the decoded
 * values. Its table comes from the same command list as the dispatcher's table, so both know the
 * same names.
 */
#include "main/commands/command_arguments.hpp"

#include <map>

#include "framework/ipc_args.hpp"

namespace corvane {

Result<AutostartSetArgs> autostart_set_args(const fw::InvokeMessage& message) {
  auto enabled = fw::required_arg<bool>(message, "enabled");
  if (!enabled) return std::unexpected(enabled.error());
  return AutostartSetArgs{*enabled};
}

Result<EnginePortArgs> engine_port_args(const fw::InvokeMessage& message) {
  auto port = fw::required_arg<std::uint16_t>(message, "port");
  if (!port) return std::unexpected(port.error());
  return EnginePortArgs{*port};
}

Result<SharedAuthCaller> shared_auth_caller(const fw::InvokeMessage& message) {
  auto window = fw::calling_window(message);
  if (!window) return std::unexpected(window.error());
  return SharedAuthCaller{std::move(*window)};
}

Result<SharedAuthWriteArgs> shared_auth_write_args(const fw::InvokeMessage& message) {
  // The calling window is resolved before the content, so a call that fails on both is refused
  // with the window's error.
  auto window = fw::calling_window(message);
  if (!window) return std::unexpected(window.error());
  auto content = fw::required_arg<std::string>(message, "content");
  if (!content) return std::unexpected(content.error());
  return SharedAuthWriteArgs{std::move(*window), std::move(*content)};
}

Result<HostChallengeArgs> host_challenge_args(const fw::InvokeMessage& message) {
  auto window = fw::calling_window(message);
  if (!window) return std::unexpected(window.error());
  auto challenge = fw::required_arg<std::string>(message, "challenge");
  if (!challenge) return std::unexpected(challenge.error());
  return HostChallengeArgs{std::move(*window), std::move(*challenge)};
}

Result<UpdateChannelArgs> update_channel_args(const fw::InvokeMessage& message) {
  auto channel = fw::required_arg<std::string>(message, "channel");
  if (!channel) return std::unexpected(channel.error());
  return UpdateChannelArgs{std::move(*channel)};
}

Result<UpdateCheckArgs> update_check_args(const fw::InvokeMessage& message) {
  auto channel = fw::optional_arg<std::string>(message, "channel");
  // Tests the decoding itself, which can fail even though the argument is optional.
  if (!channel) return std::unexpected(channel.error());
  return UpdateCheckArgs{std::move(*channel)};
}

Result<UpdateInstallArgs> update_install_args(const fw::InvokeMessage& message) {
  auto channel = fw::optional_arg<std::string>(message, "channel");
  if (!channel) return std::unexpected(channel.error());
  // Pages send this key in camel case; it fills access_token. A bad channel is reported before a
  // bad token.
  auto token = fw::optional_arg<std::string>(message, "accessToken");
  if (!token) return std::unexpected(token.error());
  return UpdateInstallArgs{std::move(*channel), std::move(*token)};
}

namespace {

using Check = Status (*)(const fw::InvokeMessage&);

// Gives commands without arguments a table entry, so that they count as known and succeed.
Status no_arguments(const fw::InvokeMessage&) { return {}; }

// The decoder is a template parameter, not a function argument. Each instance is therefore a plain
// function of type Check, whatever struct its decoder returns, and fits in the table.
template <auto decode>
Status decoded(const fw::InvokeMessage& message) {
  if (auto args = decode(message); !args) return std::unexpected(args.error());
  return {};
}

const std::map<std::string, Check, std::less<>>& argument_checks() {
// The included list names a body for each command, but these macros ignore it: an entry with a
// decoder becomes {name, &decoded<&decoder>}, so no command can run from this table.
#define SHELL_COMMAND(name, body) {name, &no_arguments},
#define SHELL_COMMAND_TAKING(name, decoder, body) {name, &decoded<&decoder>},
  static const std::map<std::string, Check, std::less<>> table = {
#include "main/commands/shell_commands.inc"
  };
#undef SHELL_COMMAND
#undef SHELL_COMMAND_TAKING
  return table;
}

}  // namespace

std::optional<Status> check_shell_command_arguments(const fw::InvokeMessage& message) {
  const auto found = argument_checks().find(message.command);
  // An empty optional means an unknown name; a failed Status inside the optional means a known
  // command with bad arguments.
  if (found == argument_checks().end()) return std::nullopt;
  return found->second(message);
}

}  // namespace corvane
