#include "platform/child_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>

#include "platform/fatal_error.hpp"
#include "platform/process_sentinel.hpp"

extern char** environ;

namespace corvane {
namespace {

// Raw system calls: glibc 2.36's <sys/pidfd.h> declares them without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }
int send_signal_to_pidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

}  // namespace

// ---------------------------------------------------------------- commands

EnvironmentList current_environment() {
  EnvironmentList list;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    list.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return list;
}

void ChildCommand::set_env(const std::string& name, const std::string& value) {
  for (auto& [key, existing] : environment) {
    if (key == name) {
      existing = value;
      return;
    }
  }
  environment.emplace_back(name, value);
}

std::optional<std::string> ChildCommand::env(const std::string& name) const {
  for (const auto& [key, value] : environment) {
    if (key == name) return value;
  }
  return std::nullopt;
}

ChildCommand make_child_command(std::string program) {
  ChildCommand command;
  command.program = std::move(program);
  command.environment = current_environment();
  return command;
}

// ---------------------------------------------------------------- event stream

std::optional<ChildEvent> ChildEventStream::next() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !events_.empty() || closed_; });
  if (events_.empty()) return std::nullopt;
  ChildEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void ChildEventStream::push(ChildEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    events_.push_back(std::move(event));
  }
  ready_.notify_all();
}

void ChildEventStream::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

// ---------------------------------------------------------------- process state

// The child is reaped in exactly one place, under `mutex`, and only once both the reader
// has seen it end and its handle is gone. Until then its pid (which is also its process
// group id) cannot be handed to another process, so a kill can never reach a stranger.
struct ChildProcess::State {
  std::mutex mutex;
  int pid = -1;
  int pidfd = -1;
  bool exited = false;
  bool reaped = false;
  bool owner_alive = true;

  ~State() {
    if (pidfd >= 0) ::close(pidfd);
  }

  // Caller holds `mutex`. Whatever is left of the child's group goes with it: once the
  // leader is reaped the group's id can be handed to a stranger, so the group can no longer
  // be killed safely, and the sentinel is told to let it go.
  void reap_locked() {
    if (reaped) return;
    ::kill(-pid, SIGKILL);
    forget_process_group(pid);
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) < 0 &&
           errno == EINTR) {
    }
    reaped = true;
  }
};

ChildProcess::~ChildProcess() {
  std::lock_guard lock(state_->mutex);
  state_->owner_alive = false;
  if (state_->exited) state_->reap_locked();
}

int ChildProcess::pid() const { return state_->pid; }

bool ChildProcess::has_exited() const {
  std::lock_guard lock(state_->mutex);
  return state_->exited;
}

Status ChildProcess::kill() {
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return {};
  if (send_signal_to_pidfd(state_->pidfd, SIGKILL) < 0) {
    // Gone already (reaped behind our back, as with SIGCHLD ignored): its pid may belong
    // to someone else by now, so the group is not signalled either.
    if (errno == ESRCH) {
      forget_process_group(state_->pid);
      return {};
    }
    return fail("could not kill process " + std::to_string(state_->pid), std::strerror(errno));
  }
  // The unreaped leader pins the group id; grandchildren share the group.
  if (::kill(-state_->pid, SIGKILL) < 0 && errno != ESRCH) {
    return fail("could not kill process group " + std::to_string(state_->pid), std::strerror(errno));
  }
  return {};
}

namespace {

// ---------------------------------------------------------------- output reader

constexpr std::size_t kReadChunk = 64 * 1024;
// A line longer than this is delivered in pieces so that a child that never writes a
// line feed cannot make the shell hold its output without bound.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

class LineSplitter {
 public:
  LineSplitter(ChildEventStream& stream, ChildEvent::Kind kind) : stream_(stream), kind_(kind) {}

  void feed(std::string_view bytes) {
    buffer_.append(bytes);
    std::size_t start = 0;
    while (true) {
      const auto newline = buffer_.find('\n', start);
      if (newline == std::string::npos) break;
      emit(buffer_.substr(start, newline + 1 - start));
      start = newline + 1;
    }
    buffer_.erase(0, start);
    while (buffer_.size() >= kMaxLineBytes) {
      emit(buffer_.substr(0, kMaxLineBytes));
      buffer_.erase(0, kMaxLineBytes);
    }
  }

  void finish() {
    if (!buffer_.empty()) emit(std::move(buffer_));
    buffer_.clear();
  }

 private:
  void emit(std::string bytes) {
    ChildEvent event;
    event.kind = kind_;
    event.bytes = std::move(bytes);
    stream_.push(std::move(event));
  }

  ChildEventStream& stream_;
  ChildEvent::Kind kind_;
  std::string buffer_;
};

struct OutputPipe {
  int fd = -1;
  LineSplitter splitter;
  const char* name;

  void close_pipe() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Reads what is there now; false once the pipe is finished (end of file or an error).
bool read_available(OutputPipe& pipe, ChildEventStream& stream, bool until_empty) {
  std::array<char, kReadChunk> chunk;
  while (true) {
    const ssize_t n = ::read(pipe.fd, chunk.data(), chunk.size());
    if (n > 0) {
      pipe.splitter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
      if (!until_empty) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    ChildEvent error;
    error.kind = ChildEvent::Kind::Error;
    error.bytes = std::string("could not read the child's ") + pipe.name + ": " + std::strerror(errno);
    stream.push(std::move(error));
    return false;
  }
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Both pipes are read at the same time, so a child that floods one never blocks on it
// while the other is waited for. Once the child has ended, whatever it left in the pipes
// is drained and the stream ends; descendants that keep the pipes open do not hold it up.
void read_child_output(std::shared_ptr<ChildProcess::State> state, std::shared_ptr<ChildEventStream> stream,
                       int stdout_fd, int stderr_fd) {
  OutputPipe pipes[2] = {{stdout_fd, LineSplitter(*stream, ChildEvent::Kind::Stdout), "standard output"},
                         {stderr_fd, LineSplitter(*stream, ChildEvent::Kind::Stderr), "standard error"}};
  ChildEvent terminated;
  terminated.kind = ChildEvent::Kind::Terminated;
  // Learns how the child ended without reaping it; false when it has not ended yet.
  auto record_exit = [&](int extra_flags) {
    siginfo_t info{};
    int waited;
    do {
      waited = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(state->pidfd), &info,
                        WEXITED | WNOWAIT | extra_flags);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0 && info.si_pid == 0) return false;
    if (waited == 0) {
      if (info.si_code == CLD_EXITED) {
        terminated.exit_code = info.si_status;
      } else {
        terminated.signal = info.si_status;
      }
    }
    std::lock_guard lock(state->mutex);
    state->exited = true;
    if (waited < 0) {  // reaped behind our back; nothing left to wait for, nor to watch
      state->reaped = true;
      forget_process_group(state->pid);
    }
    return true;
  };

  while (true) {
    pollfd fds[3];
    int count = 0;
    int index_of[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0) continue;
      index_of[i] = count;
      fds[count++] = {pipes[i].fd, POLLIN, 0};
    }
    const int pidfd_index = count;
    fds[count++] = {state->pidfd, POLLIN, 0};

    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      ChildEvent error;
      error.kind = ChildEvent::Kind::Error;
      error.bytes = std::string("could not wait for the child's output: ") + std::strerror(errno);
      stream->push(std::move(error));
      // Without poll the output cannot be followed: wait for the end, then drain.
      record_exit(0);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (index_of[i] < 0 || fds[index_of[i]].revents == 0) continue;
      if (!read_available(pipes[i], *stream, false)) {
        pipes[i].splitter.finish();
        pipes[i].close_pipe();
      }
    }
    if (fds[pidfd_index].revents != 0 && record_exit(WNOHANG)) break;
  }

  for (auto& pipe : pipes) {
    if (pipe.fd < 0) continue;
    set_nonblocking(pipe.fd);
    read_available(pipe, *stream, true);
    pipe.splitter.finish();
    pipe.close_pipe();
  }
  {
    std::lock_guard lock(state->mutex);
    state->exited = true;
    if (!state->owner_alive) state->reap_locked();
  }
  stream->push(std::move(terminated));
  stream->close();
}

// ---------------------------------------------------------------- spawning

// A descriptor at 3 or above, close-on-exec, so that the child's dup2 onto 0..2 always
// makes a real, inheritable copy.
int high_cloexec(int fd) {
  if (fd < 0 || fd >= 3) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

std::string find_program(const ChildCommand& command) {
  if (command.program.find('/') != std::string::npos) return command.program;
  std::string search = command.env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= search.size()) {
    auto end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(start, end - start);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + command.program;
    struct stat info{};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return {};
}

enum class ChildStage : int { WorkingFolder = 1, Exec = 2, Setup = 3 };
struct ChildFailure {
  int stage;
  int error;
};

[[noreturn]] void child_fail(int report_fd, ChildStage stage) {
  ChildFailure failure{static_cast<int>(stage), errno};
  [[maybe_unused]] auto written = ::write(report_fd, &failure, sizeof failure);
  ::_exit(127);
}

// What the child needs, prepared by the launcher before the clone: the child shares the
// launcher's memory until it execs, so it may not allocate or take a lock.
struct ChildSetup {
  pid_t parent;
  int devnull, stdout_w, stderr_w, report_w, sentinel;
  const char* folder;
  const char* program;
  char* const* argv;
  char* const* envp;
};

// Runs in the cloned child, on its own stack in the launcher's memory, with every signal
// blocked: async-signal-safe calls only.
[[noreturn]] void exec_child(const ChildSetup& setup) {
  const int report_w = setup.report_w;
  // No handler of the shell's may run here, where it would act on the shell's memory: the
  // dispositions go back to default while every signal is still blocked.
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &default_action, nullptr);
  }
  // Dies with the launcher thread, which lives as long as the shell process.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) child_fail(report_w, ChildStage::Setup);
  if (::getppid() != setup.parent) ::_exit(127);  // the shell ended before the line above
  if (::setpgid(0, 0) < 0) child_fail(report_w, ChildStage::Setup);
  // Watched before the program runs, so nothing it starts in its group can outlive the shell.
  announce_process_group(setup.sentinel, ::getpid());

  if (::dup2(setup.devnull, 0) < 0 || ::dup2(setup.stdout_w, 1) < 0 || ::dup2(setup.stderr_w, 2) < 0) {
    child_fail(report_w, ChildStage::Setup);
  }
  if (setup.folder && ::chdir(setup.folder) < 0) child_fail(report_w, ChildStage::WorkingFolder);
  // Nothing of the shell's beyond 0..2 reaches the program.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) < 0) {
    for (int fd = 3; fd < 65536; ++fd) {
      if (fd != report_w) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(setup.program, setup.argv, setup.envp);
  child_fail(report_w, ChildStage::Exec);
}

int run_child(void* setup) { exec_child(*static_cast<const ChildSetup*>(setup)); }

// Starts the child the way posix_spawn does: it shares the shell's memory and the launcher
// waits until it has exec'd (or failed), so nothing of the shell's address space is copied.
// A fork would copy the page tables of the whole shell, browser engine included, and make
// every thread of it fault on its next write to each page.
pid_t clone_child(ChildSetup& setup) {
  // Only the launcher thread starts children, one at a time, and the child is done with
  // its stack once the clone returns.
  static constexpr std::size_t kStackSize = 64 * 1024;
  alignas(64) static char stack[kStackSize];
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::clone(run_child, stack + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return pid;
}

Result<SpawnedChild> spawn_now(const ChildCommand& command) {
  const std::string what = "could not run " + command.program;
  const std::string program = find_program(command);
  if (program.empty()) return fail(what, std::strerror(ENOENT));

  std::vector<std::string> arg_texts;
  arg_texts.push_back(command.program);
  arg_texts.insert(arg_texts.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& text : arg_texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : command.environment) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  const std::string folder = command.working_folder ? command.working_folder->string() : std::string();

  int out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {out[0], out[1], err[0], err[1], report[0], report[1]}) {
      if (fd >= 0) ::close(fd);
    }
  };
  if (::pipe2(out, O_CLOEXEC) < 0 || ::pipe2(err, O_CLOEXEC) < 0 || ::pipe2(report, O_CLOEXEC) < 0) {
    const int error = errno;
    close_all();
    return fail(what, std::string("could not create pipes: ") + std::strerror(error));
  }
  for (int* fd : {&out[0], &out[1], &err[0], &err[1], &report[0], &report[1]}) *fd = high_cloexec(*fd);
  int devnull = high_cloexec(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (devnull < 0 || out[1] < 0 || err[1] < 0 || report[1] < 0 || out[0] < 0 || err[0] < 0 || report[0] < 0) {
    const int error = errno;
    if (devnull >= 0) ::close(devnull);
    close_all();
    return fail(what, std::string("could not prepare descriptors: ") + std::strerror(error));
  }

  ChildSetup setup{::getpid(), devnull, out[1], err[1], report[1], process_sentinel_channel(),
                   command.working_folder ? folder.c_str() : nullptr, program.c_str(), argv.data(), envp.data()};
  const pid_t pid = clone_child(setup);
  if (pid < 0) {
    const int error = errno;
    ::close(devnull);
    close_all();
    return fail(what, std::strerror(error));
  }

  ::close(devnull);
  ::close(out[1]);
  ::close(err[1]);
  ::close(report[1]);
  out[1] = err[1] = report[1] = -1;

  ChildFailure failure{};
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  report[0] = -1;
  auto reap_failed_child = [&] {
    forget_process_group(pid);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  };
  if (got == static_cast<ssize_t>(sizeof failure)) {
    reap_failed_child();
    close_all();
    const std::string cause = std::strerror(failure.error);
    if (failure.stage == static_cast<int>(ChildStage::WorkingFolder)) {
      return fail(what, "could not enter the working folder " + folder + ": " + cause);
    }
    if (failure.stage == static_cast<int>(ChildStage::Setup)) {
      return fail(what, "could not prepare the child process: " + cause);
    }
    return fail(what, cause);
  }

  auto state = std::make_shared<ChildProcess::State>();
  state->pid = pid;
  state->pidfd = open_pidfd(pid);
  if (state->pidfd < 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);  // not yet reaped, so the pid is still ours
    reap_failed_child();
    state->reaped = true;
    close_all();
    return fail(what, std::string("could not watch the process: ") + std::strerror(error));
  }

  auto stream = std::make_shared<ChildEventStream>();
  try {
    GuardedThread("child-output", [state, stream, stdout_fd = out[0], stderr_fd = err[0]] {
      read_child_output(state, stream, stdout_fd, stderr_fd);
    }).detach();
  } catch (const std::system_error& error) {
    send_signal_to_pidfd(state->pidfd, SIGKILL);
    ::kill(-pid, SIGKILL);
    state->reap_locked();
    close_all();
    return fail(what, std::string("could not start its output reader: ") + error.what());
  }
  SpawnedChild spawned;
  spawned.process = std::make_shared<ChildProcess>(state);
  spawned.events = stream;
  return spawned;
}

// PR_SET_PDEATHSIG follows the thread that forked, not the process: every child is forked
// from this one thread, which lives until the process ends.
class Launcher {
 public:
  Result<SpawnedChild> spawn(const ChildCommand& command) {
    std::packaged_task<Result<SpawnedChild>()> task([&command] { return spawn_now(command); });
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      if (!started_) {
        GuardedThread("child-launcher", [this] { run(); }).detach();  // throws when no thread can start
        started_ = true;
      }
      queue_.push_back(&task);
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
      auto* task = queue_.front();
      queue_.pop_front();
      lock.unlock();
      (*task)();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Result<SpawnedChild>()>*> queue_;
  bool started_ = false;
};

Launcher& launcher() {
  static auto* instance = new Launcher();  // its thread runs until the process ends
  return *instance;
}

}  // namespace

Result<SpawnedChild> spawn_child(const ChildCommand& command) {
  try {
    return launcher().spawn(command);
  } catch (const std::system_error& error) {
    return fail("could not run " + command.program, std::string("could not start the launcher thread: ") + error.what());
  }
}

}  // namespace corvane
