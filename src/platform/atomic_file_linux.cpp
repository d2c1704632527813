#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/file_io.hpp"
#include "platform/process_probe.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

// The pid of a sibling named `prefix` followed by decimal digits only; none otherwise.
std::optional<std::uint32_t> leftover_pid(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.front() == '+') return std::nullopt;
  return pid;
}

// A temporary file is named after the writer's pid; one whose writer is gone was left by a
// write that never finished (a killed process) and nobody else will remove it.
void remove_leftovers_of_dead_writers(const fs::path& temporary) {
  const std::string name = temporary.filename().string();
  const auto digits = name.find_last_not_of("0123456789");
  if (digits == std::string::npos || digits + 1 == name.size()) return;
  const std::string prefix = name.substr(0, digits + 1);
  if (!prefix.ends_with("tmp-")) return;
  const fs::path folder = temporary.has_parent_path() ? temporary.parent_path() : fs::path(".");
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const auto pid = leftover_pid(entry->path().filename().string(), prefix);
    if (!pid || *pid == static_cast<std::uint32_t>(::getpid())) continue;
    std::error_code kind_error;
    if (!entry->is_regular_file(kind_error) || entry->is_symlink(kind_error)) continue;
    if (probe_process(*pid) == ProcessProbe::Gone) ::unlink(entry->path().c_str());
  }
}

// The rename is durable only once the folder's entry is on disk as well.
Status sync_folder(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail("could not open " + folder.string() + " to sync it", std::strerror(errno));
  // Some file systems cannot sync a folder at all; there is nothing more to be done there.
  Status status = ::fsync(fd) == 0 || errno == EINVAL ? Status{}
                                                      : fail("could not sync " + folder.string(), std::strerror(errno));
  ::close(fd);
  return status;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temporary,
                               std::string_view bytes, mode_t mode) {
  ::unlink(temporary.c_str());  // a leftover of a crashed run with the same pid
  remove_leftovers_of_dead_writers(temporary);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return fail(std::strerror(errno));
  // The mode exactly, whatever the umask says.
  Status status = ::fchmod(fd, mode) == 0 ? Status{} : fail(std::strerror(errno));
  if (status) status = write_all(fd, bytes);
  if (status && ::fsync(fd) != 0) status = fail(std::strerror(errno));
  if (::close(fd) != 0 && status) status = fail(std::strerror(errno));
  if (status && ::rename(temporary.c_str(), target.c_str()) != 0) status = fail(std::strerror(errno));
  if (!status) {
    ::unlink(temporary.c_str());
    return status;
  }
  return sync_folder(target);
}

}  // namespace corvane
