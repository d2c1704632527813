#pragma once
// Replacing a file's content in one step: readers see the old content or the new one,
// never a partly written file.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// Writes `bytes` to `temporary` (made afresh with `mode`, never through a link), flushes
// it to disk, renames it over `target` and syncs the folder. On a failure before the
// rename the temporary file is removed and the target keeps its content. The error is the
// OS error's text. A temporary file's name ends in "tmp-{pid}"; siblings named the same
// way after a pid that no longer runs are leftovers of killed writers, and are removed.
Status replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temporary,
                               std::string_view bytes, mode_t mode);

}  // namespace corvane
