#pragma once
// The front end's engine and engine-port commands.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"

namespace corvane {

struct EnginePortArgs {
  std::uint16_t port = 0;
};

struct PellwickPortSettings {
  std::uint16_t current = 0;
  std::optional<std::uint16_t> saved;
  std::uint16_t default_port = 0;
  bool env_override = false;
  std::optional<std::uint16_t> running;
};

// Keys in the order the settings screen reads them.
nlohmann::ordered_json port_settings_json(const PellwickPortSettings& settings);
PellwickPortSettings pellwick_port_settings(fw::App& app);

// The checks and the write of set_pellwick_engine_port and reset_pellwick_engine_port;
// the error is the text the front end shows.
Status set_pellwick_engine_port(fw::App& app, std::uint16_t port);
Status reset_pellwick_engine_port(fw::App& app);

void discover_pellwick_engine_command(fw::App& app, fw::InvokeMessage& message);
void restart_pellwick_engine_command(fw::App& app, fw::InvokeMessage& message);
void get_pellwick_port_settings_command(fw::App& app, fw::InvokeMessage& message);
void set_pellwick_engine_port_command(fw::App& app, fw::InvokeMessage& message, EnginePortArgs args);
void reset_pellwick_engine_port_command(fw::App& app, fw::InvokeMessage& message);

}  // namespace corvane
