#include "lumvale_paths/atomic_write.hpp"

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
  temporary.replace_extension("tmp-" + std::to_string(pid));
  return temporary;
}

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace

Status write_atomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  const auto temporary = atomic_write_temporary_path(target, static_cast<long>(::getpid()));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(std::strerror(errno));
  // A temporary file left by an earlier run keeps its old mode through O_TRUNC.
  Status status = ::fchmod(fd, mode) == 0 ? Status{} : fail(std::strerror(errno));
  if (status) status = write_all(fd, bytes);
  if (status && ::fsync(fd) != 0) status = fail(std::strerror(errno));
  if (::close(fd) != 0 && status) status = fail(std::strerror(errno));
  if (status && ::rename(temporary.c_str(), target.c_str()) != 0) status = fail(std::strerror(errno));
  if (!status) ::unlink(temporary.c_str());
  return status;
}

}  // namespace corvane
