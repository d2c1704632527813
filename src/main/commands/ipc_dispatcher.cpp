/*
 * Routes a page's call to the matching command body through a table keyed by command name.
 * Commands with arguments pass through a decoding step first, so their bodies run only with
 * decoded values. Bodies answer through the message's responder, some of them later from the
 * blocking pool, so a return from the dispatcher does not mean that the page has its answer.
 */
#include "main/commands/ipc_dispatcher.hpp"

#include <chrono>
#include <map>
#include <thread>

#include "framework/blocking_pool.hpp"
#include "framework/ipc_args.hpp"
#include "main/commands/autostart_commands.hpp"
#include "main/commands/command_arguments.hpp"
#include "main/commands/database_switch.hpp"
#include "main/commands/update_commands.hpp"
#include "main/engine/engine_commands.hpp"
#include "main/engine/host_signing.hpp"
#include "main/engine/shared_auth_commands.hpp"
#include "main/services/api_config.hpp"
#include "main/shared/backend_status.hpp"

namespace corvane {
namespace {

using OrderedJson = nlohmann::ordered_json;
using CommandBody = void (*)(fw::App&, fw::InvokeMessage&);

void reply_json(fw::InvokeMessage& message, const OrderedJson& value) { message.responder->resolve(value); }

void app_about(fw::App& app, fw::InvokeMessage& message) {
  // This JSON type keeps insertion order, so `version` comes before `buildProfile`.
  OrderedJson about;
  about["version"] = app.package().version;
  about["buildProfile"] = "release";
  reply_json(message, about);
}

void window_browser_args(fw::App&, fw::InvokeMessage& message) { message.responder->resolve(nullptr); }

void backend_status(fw::App& app, fw::InvokeMessage& message) {
  auto state = fw::managed_state_arg<BackendState>(app, message);
  if (!state) return message.responder->reject(state.error());
  reply_json(message, backend_status_json(read_backend_status(**state)));
}

// Never an error: without a configuration, both texts are empty.
void get_api_config(fw::App& app, fw::InvokeMessage& message) {
  // The responder is held separately because the reply may come from a pool thread after this
  // function has returned, when the message reference may no longer be valid.
  auto responder = message.responder;
  const auto reply = [responder](const ApiConfig* config) {
    OrderedJson value;
    value["base"] = config ? config->base : "";
    value["token"] = config ? config->token : "";
    responder->resolve(value);
  };
  try {
    fw::spawn_blocking([app, reply] {
      try {
        // Start-up chooses the port and token before the checks begin; a start-up that
        // ended before that never will.
        for (;;) {
          const BackendState* state = app.try_state<BackendState>();
          // Must be read before the configuration. In the reverse order, start-up could publish
          // the configuration and end between the two reads, and the page would get empty texts
          // although a configuration exists.
          const bool ended = state != nullptr && startup_ended(*state);
          if (const ApiConfig* config = app.try_state<ApiConfig>()) return reply(config);
          if (ended) return reply(nullptr);
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
      } catch (...) {
        reply(nullptr);
      }
    });
  } catch (...) {
    // Reached when the task could not be handed to the pool; the page still gets an answer, from
    // the calling thread.
    reply(nullptr);
  }
}

// Decodes the arguments, refuses the call with the decoder's error, else hands them over.
template <auto decode, auto body>
void decoded_then(fw::App& app, fw::InvokeMessage& message) {
  auto args = decode(message);
  if (!args) return message.responder->reject(args.error());
  body(app, message, std::move(*args));
}

const std::map<std::string, CommandBody, std::less<>>& command_table() {
// Each list entry becomes a name and a function pointer. For a command with arguments that pointer
// is a decoded_then instance, which gives all entries the same signature.
#define SHELL_COMMAND(name, body) {name, &body},
#define SHELL_COMMAND_TAKING(name, decoder, body) {name, &decoded_then<&decoder, &body>},
  static const std::map<std::string, CommandBody, std::less<>> table = {
#include "main/commands/shell_commands.inc"
  };
#undef SHELL_COMMAND
#undef SHELL_COMMAND_TAKING
  return table;
}

}  // namespace

std::vector<std::string> shell_command_names() {
  std::vector<std::string> names;
  // The map iterates in ascending key order, which gives the promised byte order without sorting.
  for (const auto& [name, body] : command_table()) names.push_back(name);
  return names;
}

bool dispatch_ipc_command(fw::App& app, fw::InvokeMessage& message) {
  auto found = command_table().find(message.command);
  // The message is left unanswered here; the caller learns from false that the name is unknown.
  if (found == command_table().end()) return false;
  found->second(app, message);
  return true;
}

}  // namespace corvane
