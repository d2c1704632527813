/*
 * Appends timestamped lines to one log file whose path can be set a single time. The path is
 * stored before the flag, so a thread that sees the flag also sees the finished path and reads it
 * without a lock. Each append opens and closes the file itself, so callers share no descriptor.
 */
#include "main/log/desktop_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/rfc3339.hpp"

namespace corvane {
namespace {

std::once_flag path_once;
std::filesystem::path log_path;
std::atomic<bool> path_set{false};

}  // namespace

void set_desktop_log_path(const std::filesystem::path& path) {
  std::call_once(path_once, [&] {
    log_path = path;
    // Release here pairs with the acquire load in desktop_log_path; raising the flag before the
    // assignment would expose a half-written path.
    path_set.store(true, std::memory_order_release);
  });
}

std::optional<std::filesystem::path> desktop_log_path() {
  if (!path_set.load(std::memory_order_acquire)) return std::nullopt;
  return log_path;
}

std::string format_desktop_log_line(std::chrono::system_clock::time_point when, long pid, std::string_view message) {
  std::string line = format_rfc3339_utc(when);
  line += " pid=";
  line += std::to_string(pid);
  line += ' ';
  line += message;
  line += '\n';
  return line;
}

void append_desktop_log(std::string_view message) {
  auto path = desktop_log_path();
  if (!path) return;
  const std::string line = format_desktop_log_line(std::chrono::system_clock::now(), ::getpid(), message);
  // Owner-only: the log holds paths and ports.
  const int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line, so concurrent writers never interleave within a line.
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace corvane
