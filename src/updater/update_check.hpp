#pragma once
// What a verified manifest means for this app, and the check that moves the floor.
#include "platform/result.hpp"
#include "updater/fetch_manifest.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane {

struct UpdateCheck {
  std::string currentVersion;
  std::string channel;
  std::string status;  // "up-to-date", "ahead" or "available"
  std::string latestVersion;
  std::optional<std::string> releaseNotes;
  bool isCritical = false;
  bool unsupported = false;
  bool installerAvailable = false;
  std::optional<std::string> manualNote;
  std::uint64_t sequence = 0;
};

// The artifact key this build installs from.
inline constexpr char kInstallerPlatform[] = "linux";
inline constexpr char kNoInstallerNote[] =
    "No installer is published for this platform (linux) yet; download it from the website.";

nlohmann::ordered_json to_json(const UpdateCheck& check);

UpdateResult<UpdateCheck> evaluate_manifest(std::string_view current_version, const UpdateManifest& manifest,
                                            std::string_view channel);

// The channel asked for, or the stored one when none is given.
Result<std::string> resolve_update_channel(const Result<std::filesystem::path>& app_data_folder,
                                           const std::optional<std::string>& channel);

// Fetches, vets and evaluates the channel's manifest and raises the channel's floor to
// its sequence.
Result<UpdateCheck> run_update_check(const UpdaterSettings& settings,
                                     const Result<std::filesystem::path>& app_data_folder,
                                     const std::optional<std::string>& channel, std::string_view app_version);

}  // namespace corvane
