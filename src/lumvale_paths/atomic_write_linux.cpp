/*
 * Chooses the temporary name from this process's pid and leaves the replacement itself to
 * replace_file_atomically.
 */
#include "lumvale_paths/atomic_write.hpp"

#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace corvane {

std::filesystem::path atomic_write_temporary_path(const std::filesystem::path& target, long pid) {
  auto temporary = target;
  // replace_extension adds the dot and swaps only the last extension: a.b.json becomes a.b.tmp-42.
  temporary.replace_extension("tmp-" + std::to_string(pid));
  return temporary;
}

Status write_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  return replace_file_atomically(target, atomic_write_temporary_path(target, static_cast<long>(::getpid())), bytes,
                                 mode);
}

}  // namespace corvane
