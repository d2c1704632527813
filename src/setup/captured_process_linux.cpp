#include "setup/captured_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process_sentinel.hpp"

extern char** environ;

namespace corvane {
namespace {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Descriptor read_end;
  Descriptor write_end;
};

bool make_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read_end.reset(fds[0]);
  pipe.write_end.reset(fds[1]);
  return true;
}

// Appends what is readable; false once the writer closed its end.
bool drain(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;
  }
}

}  // namespace

CapturedRun run_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds limit) {
  CapturedRun run;
  Pipe out, err;
  if (!make_pipe(out) || !make_pipe(err)) {
    run.start_error = std::strerror(errno);
    return run;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  // A group of its own, so a hung runtime is killed with whatever it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_storage;
  argv_storage.push_back(program.string());
  argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argv_storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  out.write_end.reset();
  err.write_end.reset();
  if (spawned != 0) {
    run.start_error = std::strerror(spawned);
    return run;
  }

  // Watched at once: should the shell be killed now, the runtime's group goes with it.
  watch_process_group(pid);
  ::fcntl(out.read_end.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err.read_end.get(), F_SETFL, O_NONBLOCK);
  // The pidfd tells when the child ended without polling its status; without one the
  // end is waited for once both pipes are closed.
  Descriptor exit_notice(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Learns whether the child has ended without reaping it: until it is reaped its pid
  // stays its group's id, so the group can be killed without reaching a stranger.
  const auto ended = [pid](int flags) {
    siginfo_t info{};
    int waited;
    do {
      waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | flags);
    } while (waited < 0 && errno == EINTR);
    return waited == 0 && info.si_pid == pid;
  };

  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool out_open = true, err_open = true, exited = false;
  while (!exited) {
    if (!out_open && !err_open && exit_notice.get() < 0) {
      exited = ended(0);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[3];
    nfds_t count = 0;
    int out_slot = -1, err_slot = -1, exit_slot = -1;
    if (out_open) { out_slot = static_cast<int>(count); fds[count++] = {out.read_end.get(), POLLIN, 0}; }
    if (err_open) { err_slot = static_cast<int>(count); fds[count++] = {err.read_end.get(), POLLIN, 0}; }
    if (exit_notice.get() >= 0) { exit_slot = static_cast<int>(count); fds[count++] = {exit_notice.get(), POLLIN, 0}; }
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000 * 60 * 60)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (out_slot >= 0 && fds[out_slot].revents != 0) out_open = drain(out.read_end.get(), run.standard_output);
    if (err_slot >= 0 && fds[err_slot].revents != 0) err_open = drain(err.read_end.get(), run.standard_error);
    if (exit_slot >= 0 && fds[exit_slot].revents != 0) exited = ended(WNOHANG);
  }
  run.timed_out = !exited;

  // On every path the group goes: a time-out, an error above, or a runtime that ended while
  // something it started still holds the output open or runs on.
  ::kill(-pid, SIGKILL);
  if (exited) {
    // What the runtime wrote before it ended is in the pipes; a descendant's later output
    // is not waited for.
    if (out_open) drain(out.read_end.get(), run.standard_output);
    if (err_open) drain(err.read_end.get(), run.standard_error);
  }
  forget_process_group(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (exited && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace corvane
