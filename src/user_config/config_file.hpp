#pragma once
// corvane.config.json: the data folder's copy wins; on first use the installation's copy
// is copied into the data folder.
#include <filesystem>

namespace corvane {

// The configuration file the services get. Copy failures are not reported: the
// installation's copy is used then.
std::filesystem::path resolve_config_file(const std::filesystem::path& data_folder,
                                          const std::filesystem::path& installation_copy);

}  // namespace corvane
