#pragma once
// The typed arguments of the shell's own commands, decoded from a page's call before its
// body acts (each struct stands beside the body that takes it). Decoding has no effects,
// so the decoders can be run on any call without running the command.
#include <optional>

#include "framework/ipc.hpp"
#include "main/commands/autostart_commands.hpp"
#include "main/commands/update_commands.hpp"
#include "main/engine/engine_commands.hpp"
#include "main/engine/host_signing.hpp"
#include "main/engine/shared_auth_commands.hpp"
#include "platform/result.hpp"

namespace corvane {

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
