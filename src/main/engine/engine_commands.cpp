/*
 * Answers the front end's requests to find or restart the engine and to read, save or reset its
 * port. Both port changes refuse on an environment override or a foreign holder before they look
 * for the settings folder. reply_settings_or_error then sends either the error or freshly read
 * settings. Saving or resetting does not call restart_engine; that is a separate command.
 */
#include "main/engine/engine_commands.hpp"

#include "main/engine/engine_port.hpp"
#include "main/engine/engine_supervisor.hpp"

namespace corvane {
namespace {

constexpr const char* kEnvOverrideText =
    "PELLWICK_ENGINE_PORT is set in the environment; change it there to configure the Pellwick port.";
constexpr const char* kNoSettingsFolderText = "Could not find the Corvane settings folder.";

nlohmann::ordered_json optional_port(const std::optional<std::uint16_t>& port) {
  // An absent port becomes null rather than a missing key.
  return port ? nlohmann::ordered_json(*port) : nlohmann::ordered_json(nullptr);
}

// Unless this shell's own engine runs on the port: the text naming whoever holds it.
std::optional<std::string> foreign_holder(fw::App& app, std::uint16_t port) {
  // Without this test, our own engine's hold on the port could be reported as someone else's.
  if (running_engine_port(app) == port) return std::nullopt;
  return describe_port_owner(port);
}

void reply_settings_or_error(fw::App& app, fw::InvokeMessage& message, const Status& done) {
  if (!done) return message.responder->reject(done.error());
  // The settings are gathered again after the change, so the reply reflects the state read back
  // and not just the requested port.
  message.responder->resolve(port_settings_json(pellwick_port_settings(app)));
}

}  // namespace

nlohmann::ordered_json port_settings_json(const PellwickPortSettings& settings) {
  nlohmann::ordered_json json;
  json["current"] = settings.current;
  json["saved"] = optional_port(settings.saved);
  json["default"] = settings.default_port;
  json["envOverride"] = settings.env_override;
  json["running"] = optional_port(settings.running);
  return json;
}

PellwickPortSettings pellwick_port_settings(fw::App& app) {
  PellwickPortSettings settings;
  settings.running = running_engine_port(app);
  settings.current = pellwick_engine_port();
  // Without a settings folder, saved stays empty and the other fields are still filled in; only
  // the two functions that change the port treat it as an error.
  if (auto folder = corvane_settings_dir()) settings.saved = saved_pellwick_port(*folder);
  settings.env_override = pellwick_port_env_override();
  settings.default_port = kDefaultPellwickPort;
  return settings;
}

Status set_pellwick_engine_port(fw::App& app, std::uint16_t port) {
  // Each check returns before anything is written, so a refused port leaves the saved value as it
  // was.
  if (pellwick_port_env_override()) return fail(kEnvOverrideText);
  if (auto refused = validate_port("Pellwick engine", port)) return fail(*refused);
  if (auto holder = foreign_holder(app, port)) return fail(*holder);
  auto folder = corvane_settings_dir();
  if (!folder) return fail(kNoSettingsFolderText);
  if (auto saved = save_pellwick_port(*folder, port); !saved)
    return fail("Could not save the Pellwick port", saved.error());
  return {};
}

Status reset_pellwick_engine_port(fw::App& app) {
  if (pellwick_port_env_override()) return fail(kEnvOverrideText);
  // Dropping the saved value brings back the default port, so that is the one whose holder matters
  // here.
  if (auto holder = foreign_holder(app, kDefaultPellwickPort)) return fail(*holder);
  auto folder = corvane_settings_dir();
  if (!folder) return fail(kNoSettingsFolderText);
  if (auto reset = delete_saved_pellwick_port(*folder); !reset) {
    return fail("Could not reset the Pellwick port", reset.error());
  }
  return {};
}

void discover_pellwick_engine_command(fw::App& app, fw::InvokeMessage& message) {
  message.responder->resolve(engine_status_json(discover_engine(app)));
}

void restart_pellwick_engine_command(fw::App& app, fw::InvokeMessage& message) {
  message.responder->resolve(engine_status_json(restart_engine(app)));
}

void get_pellwick_port_settings_command(fw::App& app, fw::InvokeMessage& message) {
  message.responder->resolve(port_settings_json(pellwick_port_settings(app)));
}

void set_pellwick_engine_port_command(fw::App& app, fw::InvokeMessage& message, EnginePortArgs args) {
  reply_settings_or_error(app, message, set_pellwick_engine_port(app, args.port));
}

void reset_pellwick_engine_port_command(fw::App& app, fw::InvokeMessage& message) {
  reply_settings_or_error(app, message, reset_pellwick_engine_port(app));
}

}  // namespace corvane
