/*
 * Turns a channel's verified manifest into an UpdateCheck, the answer to whether the running
 * version is behind it. run_update_check settles the channel, fetches the manifest, lets
 * evaluate_manifest compare versions, and only then raises that channel's floor in update.json.
 * evaluate_manifest reads and writes no file, so run_update_install can reuse it without moving
 * the floor.
 */
#include "updater/update_check.hpp"

#include "updater/versions.hpp"

namespace corvane {

nlohmann::ordered_json to_json(const UpdateCheck& check) {
  // An absent text becomes JSON null rather than a missing key, so the reply has the same keys in
  // the same order whatever the check found.
  auto optional_text = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["currentVersion"] = check.currentVersion;
  json["channel"] = check.channel;
  json["status"] = check.status;
  json["latestVersion"] = check.latestVersion;
  json["releaseNotes"] = optional_text(check.releaseNotes);
  json["isCritical"] = check.isCritical;
  json["unsupported"] = check.unsupported;
  json["installerAvailable"] = check.installerAvailable;
  json["manualNote"] = optional_text(check.manualNote);
  json["sequence"] = check.sequence;
  return json;
}

UpdateResult<UpdateCheck> evaluate_manifest(std::string_view current_version, const UpdateManifest& manifest,
                                            std::string_view channel) {
  // App and channel are compared before any version is parsed, so a manifest meant for something
  // else is reported as such and not as a version problem.
  if (manifest.app != kUpdateAppId)
    return update_failure(UpdateErrorKind::NotApplicable,
                          "The update manifest is for " + manifest.app + ", not " + kUpdateAppId);
  if (manifest.channel != channel)
    return update_failure(UpdateErrorKind::NotApplicable, "The update manifest is for the " + manifest.channel +
                                                              " channel, not " + std::string(channel));
  const auto current = parse_app_version(current_version);
  if (!current)
    return update_failure(UpdateErrorKind::NotApplicable,
                          "This app's version \"" + std::string(current_version) + "\" is unreadable");
  const auto latest = parse_app_version(manifest.version);
  if (!latest) return update_failure(UpdateErrorKind::Untrusted, "The update manifest has an unreadable version");

  UpdateCheck check;
  check.currentVersion = std::string(current_version);
  check.channel = std::string(channel);
  // The order is this app against the manifest: 1.4.0 against 1.5.0 is less, hence "available";
  // 1.5.0 against 1.5.0-beta.1 is greater, hence "ahead".
  const auto order = compare_versions(*current, *latest);
  check.status = order == 0 ? "up-to-date" : order > 0 ? "ahead" : "available";
  check.latestVersion = manifest.version;
  check.releaseNotes = manifest.releaseNotes;
  check.isCritical = manifest.isCritical;
  // The minimum itself still counts as supported. An absent or unreadable minimum leaves
  // unsupported false.
  if (manifest.minSupported) {
    if (const auto minimum = parse_app_version(*manifest.minSupported))
      check.unsupported = compare_versions(*current, *minimum) < 0;
  }
  check.installerAvailable = manifest.artifacts.contains(kInstallerPlatform);
  if (check.status == "available" && !check.installerAvailable) check.manualNote = kNoInstallerNote;
  check.sequence = manifest.sequence;
  return check;
}

Result<std::string> resolve_update_channel(const Result<std::filesystem::path>& app_data_folder,
                                           const std::optional<std::string>& channel) {
  // A requested channel is used for this call only and is not stored; without one, update.json
  // decides.
  if (channel) {
    if (!is_valid_update_channel(*channel)) return fail("The update channel must be release or beta");
    return *channel;
  }
  return current_update_channel(app_data_folder);
}

Result<UpdateCheck> run_update_check(const UpdaterSettings& settings,
                                     const Result<std::filesystem::path>& app_data_folder,
                                     const std::optional<std::string>& requested_channel,
                                     std::string_view app_version) {
  const auto channel = resolve_update_channel(app_data_folder, requested_channel);
  if (!channel) return fail(channel.error());
  auto verified = fetch_verified_manifest(settings, app_data_folder, *channel);
  if (!verified) return fail(verified.error());
  // Evaluation comes before the floor is touched: a manifest that fails here leaves update.json as
  // it was.
  auto check = evaluate_manifest(app_version, verified->manifest, *channel);
  if (!check) return fail(update_error_message(check.error()));

  // A channel with no entry has floor 0. With a floor of 5, sequence 7 is saved, while 5 causes no
  // write.
  const auto entry = verified->state.lastSequence.find(*channel);
  const std::uint64_t accepted = entry == verified->state.lastSequence.end() ? 0 : entry->second;
  if (check->sequence > accepted) {
    // Re-read under the lock rather than saving the state read before the request, so a
    // channel chosen meanwhile is kept; the floor only ever rises.
    const std::uint64_t sequence = check->sequence;
    const std::string& name = *channel;
    (void)modify_update_state(verified->state_path, [&](UpdateState& state) {
      // The subscript creates a missing entry as 0. The second comparison matters when another
      // check saved 9 meanwhile: 7 must not lower it.
      auto& floor = state.lastSequence[name];
      if (sequence > floor) floor = sequence;
    });  // a failed save is not reported: the check itself succeeded
  }
  return std::move(*check);
}

}  // namespace corvane
