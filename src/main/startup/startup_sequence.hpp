#pragma once
// The backend thread: from nothing running to "Ready".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.hpp"
#include "main/data/database_choice.hpp"
#include "main/startup/startup_progress.hpp"

namespace corvane {

void run_backend_startup(fw::App& app);

// Binds 127.0.0.1:0 and returns the port the system gave; fatal when it cannot.
std::uint16_t allocate_loopback_port();

// A port from `allocate` that is not `taken`, or none after a few tries. The UI server's
// port is free again between its choice and the UI server's start, so the system may give
// it out a second time; a second service on it would keep the UI server from listening.
std::optional<std::uint16_t> loopback_port_other_than(std::uint16_t taken,
                                                      const std::function<std::uint16_t()>& allocate);

// Capture mode takes the UI port from LUMVALE_CAPTURE_UI_PORT when it is at least 1024.
bool capture_mode_enabled();
std::optional<std::uint16_t> capture_ui_port();

// What the service start needs from the earlier steps.
struct StartupValues {
  std::filesystem::path resource_folder;
  std::filesystem::path dist;
  std::filesystem::path node_path;
  std::filesystem::path data_folder;
  std::filesystem::path config_path;
  std::vector<std::pair<std::string, std::string>> llama_pairs;
  DatabaseChoice database;
  std::filesystem::path logs_folder;
  std::uint16_t ui_port = 0;
  std::string api_token;
  std::uint16_t controller_port = 0;
  std::string controller_url;
  std::string controller_token;
  std::string brevanth_token;
};

// Starts the controller, the UI server and the runner in that order, keeps the children
// in SidecarHandle, and returns the "{name}: {error}" entries of those that failed.
std::vector<std::string> start_service_children(fw::App& app, const StartupValues& values, StartupTimings& timings);

// Runs `publish` (of this process's endpoint record) unless an exit was requested. When
// one arrives meanwhile, its path may already have removed the record, so the record is
// removed again. False when shutting down.
bool publish_endpoint_unless_shutting_down(const std::function<void()>& publish);

}  // namespace corvane
