/*
 * Carries an offered update through to a started installer and a scheduled exit.
 * run_update_install checks the channel afresh, then, under a process-wide lock, downloads the
 * installer, verifies it and starts it. The installer_started flag is shared between calls through
 * the hooks and is read both before the network work and again under the lock. Each failure
 * returns before the flag is set, so a later call may try again.
 */
#include "updater/update_install.hpp"

#include "updater/installer_launch.hpp"

#include <chrono>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

// Two installs at once would share the partial and target files.
std::mutex& install_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

nlohmann::ordered_json to_json(const InstallOutcome& outcome) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["kind"] = outcome.kind;
  json["message"] = outcome.message;
  json["path"] = nullptr;
  return json;
}

Result<InstallOutcome> run_update_install(const UpdaterSettings& settings,
                                          const Result<std::filesystem::path>& app_data_folder,
                                          const std::optional<std::string>& requested_channel,
                                          const std::optional<std::string>& /*access_token*/,
                                          std::string_view app_version, const Result<std::filesystem::path>& program,
                                          const UpdateInstallHooks& hooks) {
  // Without a flag in the hooks, this is false every time and only the lock keeps installs apart.
  const auto already_started = [&] { return hooks.installer_started && hooks.installer_started->load(); };
  if (already_started()) return fail(kInstallerAlreadyStarted);
  const auto channel = resolve_update_channel(app_data_folder, requested_channel);
  if (!channel) return fail(channel.error());
  const auto verified = fetch_verified_manifest(settings, app_data_folder, *channel);
  if (!verified) return fail(verified.error());
  const auto check = evaluate_manifest(app_version, verified->manifest, *channel);
  if (!check) return fail(update_error_message(check.error()));
  // "ahead" is refused here as well as "up-to-date", so an install never replaces a newer version
  // with an older one.
  if (check->status != "available") return fail("This install is already up to date for the selected channel");
  const auto artifact = verified->manifest.artifacts.find(kInstallerPlatform);
  if (artifact == verified->manifest.artifacts.end()) return fail(kNoInstallerNote);

  // Held until the function returns, so a second call waits through the whole download and launch,
  // then meets the flag below.
  std::lock_guard lock(install_mutex());
  if (already_started()) return fail(kInstallerAlreadyStarted);  // another call started one meanwhile
  const auto folder = installer_download_folder();
  if (!folder) return fail("Could not prepare the download folder", folder.error());
  const auto target = *folder / artifact->second.file;
  std::uint64_t reported = 0;
  if (auto downloaded = download_installer(settings, installer_address(settings, artifact->second.file), target,
                                           reported, artifact->second.size, hooks.on_progress);
      !downloaded) {
    return fail(update_error_message(downloaded.error()));
  }
  // Verification must come between download and launch. A file that fails it is deleted, and the
  // error_code overload keeps a failed deletion from throwing in place of the verification error.
  if (auto verified_installer = verify_installer(target, artifact->second); !verified_installer) {
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    return fail(update_error_message(verified_installer.error()));
  }

  if (!program) return fail("Could not find this app's program", program.error());
  if (auto started = start_installer_detached(installer_launch_plan(target, *program)); !started)
    return fail("Could not start the installer", started.error());
  // Set while the lock is still held, so a call waiting for it sees the flag as soon as it gets
  // in.
  if (hooks.installer_started) hooks.installer_started->store(true);

  // The thread outlives this call, so it owns a copy of request_exit instead of referring to
  // hooks. The delay leaves time for the reply to go out before the app closes. Calling an empty
  // std::function would throw and end the process, hence the test.
  std::thread([request_exit = hooks.request_exit] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kExitDelayMilliseconds));
    if (request_exit) request_exit(0);
  }).detach();
  return InstallOutcome{};
}

}  // namespace corvane
