#pragma once
// What the update commands need from the application around them.
#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

class UpdaterHost {
 public:
  virtual ~UpdaterHost() = default;

  // Sends an event to every window; a failure to deliver is the host's to ignore.
  virtual void emit_event(std::string_view name, const nlohmann::ordered_json& payload) = 0;
  // Asks the application to run its exit path and end with this code. Called from a
  // thread of the updater's own.
  virtual void request_exit(int code) = 0;
  // The package version, "0.4.10".
  virtual std::string app_version() const = 0;
  // The running program, relaunched after the installer.
  virtual Result<std::filesystem::path> current_executable() const = 0;
  // The per-user application data folder that holds update.json, or why it is unknown.
  virtual Result<std::filesystem::path> app_data_folder() const = 0;
  // Set once this application has started an installer; it is never cleared, and every
  // later install is refused.
  virtual std::atomic<bool>& installer_started() = 0;
};

}  // namespace corvane
