#pragma once
// The typed arguments of the shell's own commands, decoded from a page's call the way each
// command's body reads them before it acts. Decoding has no effects, so the decoders can be
// run on any call without running the command.
#include <cstdint>
#include <optional>
#include <string>

#include "framework/ipc.hpp"
#include "platform/result.hpp"

namespace corvane {

struct AutostartSetArgs {
  bool enabled = false;
};
struct EnginePortArgs {
  std::uint16_t port = 0;
};
// read_shared_auth and clear_shared_auth: only the calling window.
struct SharedAuthCaller {
  std::string window;
};
struct SharedAuthWriteArgs {
  std::string window;
  std::string content;
};
struct HostChallengeArgs {
  std::string window;
  std::string challenge;
};
struct UpdateChannelArgs {
  std::string channel;
};
struct UpdateCheckArgs {
  std::optional<std::string> channel;
};
struct UpdateInstallArgs {
  std::optional<std::string> channel;
  std::optional<std::string> access_token;
};

Result<AutostartSetArgs> autostart_set_args(const fw::InvokeMessage& message);
Result<EnginePortArgs> engine_port_args(const fw::InvokeMessage& message);
Result<SharedAuthCaller> shared_auth_caller(const fw::InvokeMessage& message);
Result<SharedAuthWriteArgs> shared_auth_write_args(const fw::InvokeMessage& message);
Result<HostChallengeArgs> host_challenge_args(const fw::InvokeMessage& message);
Result<UpdateChannelArgs> update_channel_args(const fw::InvokeMessage& message);
Result<UpdateCheckArgs> update_check_args(const fw::InvokeMessage& message);
Result<UpdateInstallArgs> update_install_args(const fw::InvokeMessage& message);

// The decoder of the shell command `message` names, run without the command: nothing for
// a name that is none of the shell's commands, else its verdict (success for a command
// that takes no arguments).
std::optional<Status> check_shell_command_arguments(const fw::InvokeMessage& message);

}  // namespace corvane
