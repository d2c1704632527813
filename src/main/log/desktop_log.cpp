#include "main/log/desktop_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>

namespace corvane {
namespace {

std::once_flag path_once;
std::filesystem::path log_path;
std::atomic<bool> path_set{false};

std::string two_digits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace

void set_desktop_log_path(const std::filesystem::path& path) {
  std::call_once(path_once, [&] {
    log_path = path;
    path_set.store(true, std::memory_order_release);
  });
}

std::optional<std::filesystem::path> desktop_log_path() {
  if (!path_set.load(std::memory_order_acquire)) return std::nullopt;
  return log_path;
}

std::string format_rfc3339_utc(std::chrono::system_clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::string text = std::to_string(utc.tm_year + 1900) + "-" + two_digits(utc.tm_mon + 1) + "-" +
                     two_digits(utc.tm_mday) + "T" + two_digits(utc.tm_hour) + ":" + two_digits(utc.tm_min) + ":" +
                     two_digits(utc.tm_sec);
  if (nanos != 0) {
    std::string digits = std::to_string(nanos);
    digits.insert(0, 9 - digits.size(), '0');
    if (nanos % 1000000 == 0) digits.resize(3);
    else if (nanos % 1000 == 0) digits.resize(6);
    text += "." + digits;
  }
  return text + "+00:00";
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
