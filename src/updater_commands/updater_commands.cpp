/*
 * Bodies of the four update commands, joining the host's folder, version and exit request to the
 * updater functions. Each returns either a JSON reply or a failure text. The check and the install
 * also turn exceptions into failure texts, so a std::exception thrown on the way still yields a
 * reply.
 */
#include "updater_commands/updater_commands.hpp"

#include "updater/update_check.hpp"
#include "updater/update_install.hpp"
#include "updater/update_state.hpp"

#include <exception>

namespace corvane {

Result<nlohmann::ordered_json> update_get_channel(const UpdaterHost& host) {
  auto channel = current_update_channel(host.app_data_folder());
  if (!channel) return fail(channel.error());
  return nlohmann::ordered_json(*channel);
}

Result<nlohmann::ordered_json> update_set_channel(const UpdaterHost& host, const std::string& channel) {
  // Checked before anything is saved, so an unknown name never reaches update.json from here.
  if (!is_valid_update_channel(channel)) return fail("The update channel must be release or beta");
  const auto path = update_state_path(host.app_data_folder());
  if (!path) return fail(path.error());
  // Changes the channel alone within the stored state; writing a fresh UpdateState would wipe the
  // floors in lastSequence.
  auto saved = modify_update_state(*path, [&](UpdateState& state) { state.channel = channel; });
  if (!saved) return fail(update_error_message(saved.error()));
  return nlohmann::ordered_json(channel);
}

Result<nlohmann::ordered_json> update_check(const UpdaterSettings& settings, const UpdaterHost& host,
                                            const std::optional<std::string>& channel) {
  try {
    auto check = run_update_check(settings, host.app_data_folder(), channel, host.app_version());
    if (!check) return fail(check.error());
    return to_json(*check);
  } catch (const std::exception& error) {
    return fail("The update check did not finish", error.what());
  }
}

Result<nlohmann::ordered_json> update_install(const UpdaterSettings& settings, std::shared_ptr<UpdaterHost> host,
                                              const std::optional<std::string>& channel,
                                              const std::optional<std::string>& access_token) {
  try {
    UpdateInstallHooks hooks;
    // A reference is enough here, because host stays alive for the whole run_update_install call.
    hooks.on_progress = [&host](const UpdateProgress& progress) {
      host->emit_event(kUpdateProgressEvent, to_json(progress));
    };
    // Captured by value: the exit thread calls this after update_install has returned, and the
    // shared pointer keeps the host alive until then.
    hooks.request_exit = [host](int code) { host->request_exit(code); };
    // The flag lives in the host, not in this call, which is how a later install on the same host
    // learns that an installer has started.
    hooks.installer_started = &host->installer_started();
    auto outcome = run_update_install(settings, host->app_data_folder(), channel, access_token, host->app_version(),
                                      host->current_executable(), hooks);
    if (!outcome) return fail(outcome.error());
    return to_json(*outcome);
  } catch (const std::exception& error) {
    return fail("The update did not finish", error.what());
  }
}

}  // namespace corvane
