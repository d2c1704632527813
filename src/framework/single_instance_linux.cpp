#include "framework/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "platform/known_folders.hpp"
#include "platform/process_probe.hpp"

namespace corvane::fw {
namespace {

// A handed-over argument of 1 MiB, every byte of it escaped as JSON (six bytes at most).
constexpr size_t kMaxMessage = kMaxHandedOverArgument * 6 + 64;
constexpr std::string_view kAck = "ok\n";

std::string errno_text() { return std::strerror(errno); }

std::string describe_duration(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

enum class LockOutcome { Held, HeldByAnother };

bool reaped(std::uint32_t pid) {
  std::error_code error;
  return !std::filesystem::exists("/proc/" + std::to_string(pid), error) && !error;
}

// Takes the lock, or learns that another instance holds it. While the predecessor still
// runs, its lock is waited for: it is ending, and a launch handed to it would be lost.
Result<LockOutcome> take_lock(int lock_fd, const std::string& lock_path,
                              const std::optional<Predecessor>& predecessor) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + (predecessor ? predecessor->wait : std::chrono::milliseconds(0));
  std::optional<Clock::time_point> gone_grace;
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail("could not lock " + lock_path, errno_text());
    if (!predecessor) return LockOutcome::HeldByAnother;
    if (probe_process(predecessor->pid) != ProcessProbe::Running) {
      // Reaped, it has closed every descriptor, so the lock is another instance's. A zombie
      // main thread, though, can still have threads that hold the lock while they end (slowly
      // on a loaded machine): only a lock still held a while later belongs to another instance.
      if (!reaped(predecessor->pid)) {
        if (!gone_grace) gone_grace = Clock::now() + std::chrono::seconds(10);
        if (Clock::now() < *gone_grace) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          continue;
        }
      }
      return LockOutcome::HeldByAnother;
    } else if (Clock::now() >= deadline) {
      return fail("the previous instance (pid " + std::to_string(predecessor->pid) + ") still holds " + lock_path +
                  " after " + describe_duration(predecessor->wait));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return LockOutcome::Held;
}

std::string utf8_or_replaced(const std::string& text) {
  // JSON needs UTF-8: replace invalid bytes rather than lose the argument.
  const auto dumped = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(dumped).get<std::string>();
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

// Reads to the end of the stream. A read may wait `idle` for bytes; the whole message gets
// `total`, so a peer that trickles cannot hold the listener, and a long message from a busy
// machine is not cut off merely for taking a while.
Result<std::string> read_all(int fd, std::chrono::milliseconds idle, std::chrono::milliseconds total) {
  using Clock = std::chrono::steady_clock;
  std::string data;
  char buffer[64 * 1024];
  const auto deadline = Clock::now() + total;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto wait = std::min(left, idle);
    if (wait.count() <= 0 || !wait_readable(fd, static_cast<int>(wait.count()))) return fail("timed out");
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text());
    }
    if (got == 0) return data;
    data.append(buffer, static_cast<size_t>(got));
    if (data.size() > kMaxMessage) return fail("message too long");
  }
}

class LinuxSingleInstance final : public SingleInstanceGuard {
 public:
  LinuxSingleInstance(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  ~LinuxSingleInstance() override {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::close(lock_fd_);
  }

  void listen(std::function<void(SecondLaunch)> on_launch,
              std::function<void(const std::string& error)> on_malformed) override {
    thread_ = std::thread([this, on_launch = std::move(on_launch), on_malformed = std::move(on_malformed)] {
      while (!stopping_) {
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;
        }
        auto message = read_all(client, std::chrono::seconds(2), std::chrono::seconds(10));
        auto launch = message ? decode_second_launch(*message) : std::unexpected(message.error());
        if (launch) {
          (void)!::write(client, kAck.data(), kAck.size());
          on_launch(std::move(*launch));
        } else {
          on_malformed(launch.error());
        }
        ::close(client);
      }
    });
  }

 private:
  int lock_fd_;
  int listen_fd_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

Status ensure_private_folder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("could not create the single-instance folder " + folder, errno_text());
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail("could not examine " + folder, errno_text());
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return fail("the single-instance folder " + folder + " is not a folder owned by this user");
  }
  return {};
}

Result<bool> hand_over(const std::string& socket_path, const SecondLaunch& self) {
  sockaddr_un address{};
  if (!fill_address(socket_path, address)) return fail("socket path too long: " + socket_path);
  // Encoded before connecting: the listener gives a silent peer only a short while.
  const std::string message = encode_second_launch(self);
  // The first instance may hold the lock but not be listening yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("could not create a socket", errno_text());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      size_t sent = 0;
      while (sent < message.size()) {
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR) continue;
          break;
        }
        sent += static_cast<size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      // The answer comes once the listener has read and decoded the whole message.
      auto answer = read_all(fd, std::chrono::seconds(10), std::chrono::seconds(10));
      ::close(fd);
      if (answer && *answer == kAck) return true;
      return fail("the running instance did not acknowledge the launch");
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() > deadline) {
      return fail("could not reach the running instance at " + socket_path, errno_text());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

SecondLaunch second_launch_of(const std::vector<std::string>& argv) {
  if (argv.size() < 2) return {};
  return {argv[1]};
}

std::string encode_second_launch(const SecondLaunch& launch) {
  nlohmann::json message = nlohmann::json::object();
  message["argument"] = launch.argument ? nlohmann::json(utf8_or_replaced(*launch.argument)) : nlohmann::json(nullptr);
  return message.dump();
}

Result<SecondLaunch> decode_second_launch(std::string_view message) {
  auto document = nlohmann::json::parse(message, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return fail("not a JSON object");
  auto argument = document.find("argument");
  if (argument == document.end()) return fail("no argument");
  if (argument->is_null()) return SecondLaunch{};
  if (!argument->is_string()) return fail("the argument is not a text");
  if (argument->get_ref<const std::string&>().size() > kMaxHandedOverArgument) return fail("the argument is too long");
  return SecondLaunch{argument->get<std::string>()};
}

std::string single_instance_folder(const std::string& identifier) {
  if (auto runtime = runtime_folder()) return (*runtime / identifier).string();
  return "/tmp/" + identifier + "-" + std::to_string(::getuid());
}

Result<SingleInstanceClaim> claim_single_instance(const std::string& folder, const std::string& product_name,
                                                  const SecondLaunch& self,
                                                  const std::optional<Predecessor>& predecessor) {
  if (auto ok = ensure_private_folder(folder); !ok) return std::unexpected(ok.error());
  const std::string lock_path = folder + "/instance.lock";
  const std::string socket_path = folder + "/instance.sock";

  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail("could not open the instance lock " + lock_path, errno_text());
  // An instance that is ending can still hold the lock for a moment after it stopped
  // answering: when the hand-over finds nobody, the lock is tried again for a while.
  const auto hand_over_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    auto locked = take_lock(lock_fd, lock_path, predecessor);
    if (!locked) {
      ::close(lock_fd);
      return std::unexpected(locked.error());
    }
    if (*locked == LockOutcome::Held) break;
    if (self.argument && self.argument->size() > kMaxHandedOverArgument) {
      ::close(lock_fd);
      SingleInstanceClaim refused;
      refused.refused = product_name + " is already running, and this launch's argument (" +
                        std::to_string(self.argument->size()) +
                        " bytes) is longer than the 1 MiB that can be "
                        "handed to it. Nothing was handed over.";
      return refused;
    }
    auto handed = hand_over(socket_path, self);
    if (handed) {
      ::close(lock_fd);
      SingleInstanceClaim claim;
      claim.handed_over = true;
      return claim;
    }
    if (std::chrono::steady_clock::now() >= hand_over_deadline) {
      ::close(lock_fd);
      return std::unexpected(handed.error());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // We hold the lock, so a socket left behind by a crashed instance is stale.
  ::unlink(socket_path.c_str());
  sockaddr_un address{};
  if (!fill_address(socket_path, address)) {
    ::close(lock_fd);
    return fail("socket path too long: " + socket_path);
  }
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    const std::string cause = errno_text();
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return fail("could not listen on " + socket_path, cause);
  }
  SingleInstanceClaim claim;
  claim.guard = std::make_unique<LinuxSingleInstance>(lock_fd, listen_fd);
  return claim;
}

}  // namespace corvane::fw
