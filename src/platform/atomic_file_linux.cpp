#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_io.hpp"

namespace corvane {

Status replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temporary,
                               std::string_view bytes, mode_t mode) {
  ::unlink(temporary.c_str());  // a leftover of a crashed run with the same pid
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return fail(std::strerror(errno));
  // The mode exactly, whatever the umask says.
  Status status = ::fchmod(fd, mode) == 0 ? Status{} : fail(std::strerror(errno));
  if (status) status = write_all(fd, bytes);
  if (status && ::fsync(fd) != 0) status = fail(std::strerror(errno));
  if (::close(fd) != 0 && status) status = fail(std::strerror(errno));
  if (status && ::rename(temporary.c_str(), target.c_str()) != 0) status = fail(std::strerror(errno));
  if (!status) ::unlink(temporary.c_str());
  return status;
}

}  // namespace corvane
