#pragma once
// The start-up's service step: the three services, started in order from what the
// earlier steps found.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.hpp"
#include "main/data/database_choice.hpp"

namespace corvane {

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
  std::uint16_t engine_port = 0;
};

// Starts the controller, the UI server and the runner in that order, keeps the children
// in SidecarHandle, and returns the "{name}: {error}" entries of those that failed.
// `after_each` hears the name of every service once its start was tried.
std::vector<std::string> start_service_children(fw::App& app, const StartupValues& values,
                                                const std::function<void(const std::string& name)>& after_each);

}  // namespace corvane
