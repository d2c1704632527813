#include "platform/process_sentinel_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {
namespace {

// The watched groups live in static memory: a forked sentinel may not allocate.
constexpr int kMaxGroups = 4096;
std::int32_t watched[kMaxGroups];
int watched_count = 0;

void on_parent_gone(int) {}

void apply(const SentinelMessage& message) {
  if (message.group <= 1) return;
  if (message.kind == SentinelMessageKind::Watch) {
    if (watched_count < kMaxGroups) watched[watched_count++] = message.group;
    return;
  }
  for (int i = 0; i < watched_count; ++i) {
    if (watched[i] == message.group) {
      watched[i] = watched[--watched_count];
      return;
    }
  }
}

}  // namespace

[[noreturn]] void run_process_sentinel(int channel, pid_t shell) {
  ::prctl(PR_SET_PDEATHSIG, kSentinelParentGoneSignal);

  sigset_t blocked;
  sigfillset(&blocked);
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &action, nullptr);
  }
  // What is meant for the shell's process group (a terminal's interrupt, a hang-up, a
  // polite stop) must not end the sentinel before the shell.
  action.sa_handler = SIG_IGN;
  static constexpr int kIgnored[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                     SIGUSR1, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU};
  for (const int sig : kIgnored) ::sigaction(sig, &action, nullptr);
  action.sa_handler = on_parent_gone;
  ::sigaction(kSentinelParentGoneSignal, &action, nullptr);
  sigset_t waiting;
  sigfillset(&waiting);
  sigdelset(&waiting, kSentinelParentGoneSignal);

  // Nothing of the shell's stays open here: not its lock, not the pipes of whoever
  // started it (a test waiting for their end), not its terminal.
  if (channel != 3) {
    ::dup2(channel, 3);
    channel = 3;
  }
  ::fcntl(channel, F_SETFD, FD_CLOEXEC);
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
  }
  if (::syscall(SYS_close_range, 4U, ~0U, 0U) < 0) {
    for (int fd = 4; fd < 65536; ++fd) ::close(fd);
  }
  ::chdir("/");

  bool shell_gone = false;
  for (;;) {
    if (::getppid() != shell) shell_gone = true;
    if (!shell_gone) {
      pollfd ready{channel, POLLIN, 0};
      if (::ppoll(&ready, 1, nullptr, &waiting) < 0) continue;  // woken by the signal: look again
    }
    // Once the shell is gone, what it sent before it went is still read, so a group it
    // let go of is never killed; then the sweep starts.
    SentinelMessage message{};
    const ssize_t got = ::recv(channel, &message, sizeof message, MSG_DONTWAIT);
    if (got == static_cast<ssize_t>(sizeof message)) {
      apply(message);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (shell_gone) break;
      continue;
    }
    if (got > 0) continue;  // not one of ours
    break;                  // the shell's end is closed (or broken): it is gone
  }
  for (int i = 0; i < watched_count; ++i) ::kill(-watched[i], SIGKILL);
  ::_exit(0);
}

}  // namespace corvane
