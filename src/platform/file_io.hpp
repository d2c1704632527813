#pragma once
// Whole-file reads and complete writes to a descriptor.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// Writes every byte, retrying short and interrupted writes. The error is the OS error's
// text; what was not yet written stays unwritten.
Status write_all(int fd, std::string_view bytes);

// The whole file, read to its end (so files whose size reads 0, such as those under /proc,
// come whole). Nothing when the file does not exist (ENOENT, ENOTDIR); otherwise the OS
// error's text, a folder included. With `max_bytes`, a longer file fails rather than
// being read into memory.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path,
                                                       std::optional<std::size_t> max_bytes = std::nullopt);

// The same for a file that has to be there: a missing one is an error like any other.
Result<std::string> read_file(const std::filesystem::path& path, std::optional<std::size_t> max_bytes = std::nullopt);

}  // namespace corvane
