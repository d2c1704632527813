#pragma once
// Replacing a file's content in one step: readers see the old content or the new one,
// never a partly written file.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// Writes `bytes` to `temporary` (made afresh with `mode`, never through a link), flushes
// it to disk and renames it over `target`. On any failure the temporary file is removed
// and the target keeps its content. The error is the OS error's text.
Status replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temporary,
                               std::string_view bytes, mode_t mode);

}  // namespace corvane
