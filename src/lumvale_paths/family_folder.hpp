#pragma once
// The Lumvale family folder: the per-user folder where the family's products find one
// another (endpoint records, the install records, data-root.json, bootstrap.db).
#include <filesystem>
#include <optional>

#include "platform/result.hpp"

namespace corvane {

// $XDG_DATA_HOME/Lumvale (else ~/.local/share/Lumvale); nothing when the per-user data
// folder cannot be resolved. Looking it up never creates it.
std::optional<std::filesystem::path> lumvale_root_dir();

// Creates the family folder and its missing parents. The family folder itself is created
// 0700: its records hold service tokens. The error is the OS error text.
Status create_family_folder(const std::filesystem::path& family_folder);

}  // namespace corvane
