#pragma once
// The one road by which an update reaches the program.
#include "platform/result.hpp"
#include "updater/manifest.hpp"

#include <filesystem>

namespace corvane {

struct VerifiedManifest {
  UpdateManifest manifest;
  std::filesystem::path state_path;
  UpdateState state;  // as read before the request
};

// Asks the server for the channel's manifest and returns it only when every check
// passes; the failure is the user text. Writes nothing.
Result<VerifiedManifest> fetch_verified_manifest(const UpdaterSettings& settings,
                                                 const Result<std::filesystem::path>& app_data_folder,
                                                 std::string_view channel);

}  // namespace corvane
