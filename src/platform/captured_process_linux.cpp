#include "platform/captured_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process_sentinel.hpp"

namespace corvane {
namespace {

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

CapturedRun run_captured(ChildCommand command, std::chrono::milliseconds limit) {
  CapturedRun run;
  // A group of its own, so a hung program is killed with whatever it started.
  command.stdio = ChildStdio::Piped;
  command.own_process_group = true;
  command.detached = false;
  auto started = start_child(command);
  if (!started) {
    run.start_error = started.error();
    return run;
  }
  const pid_t pid = started->pid;
  const int out_fd = started->stdout_read.get();
  const int err_fd = started->stderr_read.get();
  ::fcntl(out_fd, F_SETFL, O_NONBLOCK);
  ::fcntl(err_fd, F_SETFL, O_NONBLOCK);
  // Learns whether the child has ended without reaping it: until it is reaped its pid
  // stays its group's id, so the group can be killed without reaching a stranger.
  const auto ended = [&](int flags) {
    siginfo_t info{};
    int waited;
    do {
      waited = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(started->pidfd.get()), &info,
                        WEXITED | WNOWAIT | flags);
    } while (waited < 0 && errno == EINTR);
    return waited == 0 && info.si_pid == pid;
  };

  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool out_open = true, err_open = true, exited = false;
  while (!exited) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[3];
    nfds_t count = 0;
    int out_slot = -1, err_slot = -1;
    if (out_open) {
      out_slot = static_cast<int>(count);
      fds[count++] = {out_fd, POLLIN, 0};
    }
    if (err_open) {
      err_slot = static_cast<int>(count);
      fds[count++] = {err_fd, POLLIN, 0};
    }
    // The pidfd tells when the child ended without polling its status.
    const int exit_slot = static_cast<int>(count);
    fds[count++] = {started->pidfd.get(), POLLIN, 0};
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000 * 60 * 60)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (out_slot >= 0 && fds[out_slot].revents != 0) out_open = drain(out_fd, run.standard_output);
    if (err_slot >= 0 && fds[err_slot].revents != 0) err_open = drain(err_fd, run.standard_error);
    if (fds[exit_slot].revents != 0) exited = ended(WNOHANG);
  }
  run.timed_out = !exited;

  // On every path the group goes: a time-out, an error above, or a program that ended while
  // something it started still holds the output open or runs on.
  ::kill(-pid, SIGKILL);
  if (exited) {
    // What the program wrote before it ended is in the pipes; a descendant's later output
    // is not waited for.
    if (out_open) drain(out_fd, run.standard_output);
    if (err_open) drain(err_fd, run.standard_error);
  }
  if (started->group_watched) forget_process_group(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (exited && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace corvane
