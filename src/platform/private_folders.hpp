#pragma once
// Folders that hold what only their owner may read.
#include <filesystem>

#include "platform/result.hpp"

namespace corvane {

// Creates `folder` and any missing parent, each new one with mode 0700. Folders that
// already exist keep their mode: they may be the user's own choice. Fails when a part
// of the path exists and is not a folder, or a folder cannot be made.
Status create_private_folders(const std::filesystem::path& folder);

}  // namespace corvane
