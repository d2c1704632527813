#pragma once
// Folders that hold what only their owner may read.
#include <filesystem>

#include "platform/result.hpp"

namespace corvane {

// Creates `folder` and any missing parent, each new one with mode 0700. Folders that
// already exist keep their mode: they may be the user's own choice. Fails when a part
// of the path exists and is not a folder, or a folder cannot be made.
Status create_private_folders(const std::filesystem::path& folder);

// For a folder that is ours alone and holds what others must not read (a browser
// engine's storage): creates it like create_private_folders, then takes the group's and
// others' rights from it and from everything below it that they could reach. Symbolic
// links are neither followed nor changed. Fails when the folder cannot be made or a part
// of it cannot be tightened, naming that part.
Status create_private_tree(const std::filesystem::path& folder);

}  // namespace corvane
