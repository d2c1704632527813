#include "platform/process_sentinel.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/known_folders.hpp"
#include "platform/process_sentinel_watch.hpp"

extern char** environ;

namespace corvane {
namespace {

// Overwrites the argument strings of this process (and so its /proc cmdline) with the
// sentinel's name.
void set_title(int argc, char** argv) {
  if (argc <= 0 || argv == nullptr || argv[0] == nullptr) return;
  char* begin = argv[0];
  char* end = argv[0] + std::strlen(argv[0]) + 1;
  for (int i = 1; i < argc && argv[i] == end; ++i) end = argv[i] + std::strlen(argv[i]) + 1;
  const std::size_t room = static_cast<std::size_t>(end - begin);
  std::memset(begin, 0, room);
  std::memcpy(begin, kSentinelName, std::min(room - 1, std::strlen(kSentinelName)));
}

// Starts the sentinel program installed beside the running executable, with `channel` as
// its descriptor 3 and every signal blocked until it has set its own. False when there is
// no such program or it could not be started.
bool spawn_sentinel_program(int channel, pid_t shell) {
  const auto executable = current_executable();
  if (!executable) return false;
  const std::string program = (executable->parent_path() / kSentinelName).string();
  if (::access(program.c_str(), X_OK) != 0) return false;
  // A dup2 onto its own number would leave close-on-exec set.
  const int moved = channel == 3 ? ::fcntl(channel, F_DUPFD_CLOEXEC, 4) : -1;
  if (channel == 3 && moved < 0) return false;
  const std::string shell_pid = std::to_string(shell);
  char* const argv[] = {const_cast<char*>(kSentinelName), const_cast<char*>(shell_pid.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, moved >= 0 ? moved : channel, 3);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (moved >= 0) ::close(moved);
  return error == 0;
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
  if (!spawn_sentinel_program(ends[1], shell)) {
    // Without the program, a copy of the shell watches instead.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ends[0]);
      ::prctl(PR_SET_NAME, kSentinelName);
      set_title(argc, argv);
      run_process_sentinel(ends[1], shell);
    }
    if (pid < 0) {
      ::close(ends[0]);
      ::close(ends[1]);
      return;
    }
  }
  ::close(ends[1]);
  shell_end = ends[0];
}

void send_message(int channel, SentinelMessageKind kind, int group) {
  if (channel < 0) return;
  const SentinelMessage message{kind, group};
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

void announce_process_group(int channel, int group) { send_message(channel, SentinelMessageKind::Watch, group); }

void watch_process_group(int group) { send_message(process_sentinel_channel(), SentinelMessageKind::Watch, group); }

void forget_process_group(int group) {
  int channel;
  {
    std::lock_guard lock(start_mutex);
    channel = shell_end;
  }
  send_message(channel, SentinelMessageKind::Forget, group);
}

}  // namespace corvane
