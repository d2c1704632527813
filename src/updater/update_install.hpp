#pragma once
// From an offered update to a running installer and a closing app.
#include "platform/result.hpp"
#include "updater/installer_download.hpp"
#include "updater/update_check.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace corvane {

struct InstallOutcome {
  std::string kind = "restarting";
  std::string message = "Installing the update. The app will close and open again.";
};

nlohmann::ordered_json to_json(const InstallOutcome& outcome);

inline constexpr int kExitDelayMilliseconds = 800;

struct UpdateInstallHooks {
  std::function<void(const UpdateProgress&)> on_progress;
  // Called from a thread of its own 800 ms after the installer started.
  std::function<void(int exit_code)> request_exit;
  // Set once an installer has started; an install is refused while it is set.
  std::atomic<bool>* installer_started = nullptr;
};

inline constexpr const char* kInstallerAlreadyStarted =
    "The update installer has already started; the app will close and open again.";

// Checks the channel again (the floor is not moved), downloads and verifies the
// installer, starts it detached, and schedules the exit. The access token is accepted
// and not used. Once an installer has started, every further install is refused: a second
// one would run beside the first and relaunch a second app.
Result<InstallOutcome> run_update_install(const UpdaterSettings& settings,
                                          const Result<std::filesystem::path>& app_data_folder,
                                          const std::optional<std::string>& channel,
                                          const std::optional<std::string>& access_token, std::string_view app_version,
                                          const Result<std::filesystem::path>& program,
                                          const UpdateInstallHooks& hooks);

}  // namespace corvane
