#include "platform/process_sentinel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace corvane {
namespace {

enum class MessageKind : std::int32_t { Watch = 1, Forget = 2 };

struct Message {
  MessageKind kind;
  std::int32_t group;
};

constexpr const char* kSentinelTitle = "corvane-sentry";

// Catchable, so that it only wakes the sentinel, which then looks whether the shell is
// really gone: the signal also comes when the thread that forked ends while the shell lives.
constexpr int kParentGoneSignal = SIGUSR2;

// The watched groups live in the sentinel's static memory: when it is forked from a
// process with threads, it may not allocate.
constexpr int kMaxGroups = 4096;
std::int32_t watched[kMaxGroups];
int watched_count = 0;

void on_parent_gone(int) {}

void apply(const Message& message) {
  if (message.group <= 1) return;
  if (message.kind == MessageKind::Watch) {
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

// Overwrites the argument strings of this process (and so its /proc cmdline) with `title`.
void set_title(int argc, char** argv) {
  if (argc <= 0 || argv == nullptr || argv[0] == nullptr) return;
  char* begin = argv[0];
  char* end = argv[0] + std::strlen(argv[0]) + 1;
  for (int i = 1; i < argc && argv[i] == end; ++i) end = argv[i] + std::strlen(argv[i]) + 1;
  const std::size_t room = static_cast<std::size_t>(end - begin);
  std::memset(begin, 0, room);
  std::memcpy(begin, kSentinelTitle, std::min(room - 1, std::strlen(kSentinelTitle)));
}

// Runs in the forked sentinel: async-signal-safe calls only, no allocation.
[[noreturn]] void run_sentinel(int channel, pid_t shell, int argc, char** argv) {
  ::prctl(PR_SET_PDEATHSIG, kParentGoneSignal);
  ::prctl(PR_SET_NAME, kSentinelTitle);
  set_title(argc, argv);

  sigset_t blocked;
  sigfillset(&blocked);
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &action, nullptr);
  }
  // What is meant for the shell's process group (a terminal's interrupt, a hang-up, a
  // polite stop) must not end the sentinel before the shell.
  action.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU}) {
    ::sigaction(sig, &action, nullptr);
  }
  action.sa_handler = on_parent_gone;
  ::sigaction(kParentGoneSignal, &action, nullptr);
  sigset_t waiting;
  sigfillset(&waiting);
  sigdelset(&waiting, kParentGoneSignal);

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
    Message message{};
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

std::mutex start_mutex;
bool start_tried = false;
int shell_end = -1;

// Caller holds start_mutex.
void start_locked(int argc, char** argv) {
  if (start_tried) return;
  start_tried = true;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  const pid_t shell = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    run_sentinel(ends[1], shell, argc, argv);
  }
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return;
  }
  shell_end = ends[0];
}

void send_message(int channel, MessageKind kind, int group) {
  if (channel < 0) return;
  const Message message{kind, group};
  while (::send(channel, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

}  // namespace

void start_process_sentinel(int argc, char** argv) {
  std::lock_guard lock(start_mutex);
  start_locked(argc, argv);
}

int process_sentinel_channel() {
  std::lock_guard lock(start_mutex);
  start_locked(0, nullptr);
  return shell_end;
}

void announce_process_group(int channel, int group) { send_message(channel, MessageKind::Watch, group); }

void watch_process_group(int group) { send_message(process_sentinel_channel(), MessageKind::Watch, group); }

void forget_process_group(int group) {
  int channel;
  {
    std::lock_guard lock(start_mutex);
    channel = shell_end;
  }
  send_message(channel, MessageKind::Forget, group);
}

}  // namespace corvane
