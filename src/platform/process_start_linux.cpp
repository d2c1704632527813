#include "platform/process_start.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/fatal_error.hpp"
#include "platform/process_sentinel.hpp"

extern char** environ;

namespace corvane {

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

namespace {

// Raw system call: glibc 2.36's <sys/pidfd.h> declares it without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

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
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return {};
}

// ---------------------------------------------------------------- the child's side

enum class ChildStage : int { None = 0, WorkingFolder = 1, Exec = 2, Setup = 3 };

// Written by the child in the launcher's memory, which it shares until it execs. The
// launcher reads it once the clone has returned: by then the child has exec'd or ended.
struct ChildFailure {
  ChildStage stage = ChildStage::None;
  int error = 0;
};

[[noreturn]] void child_fail(ChildFailure* failure, ChildStage stage) {
  failure->error = errno;
  failure->stage = stage;
  ::_exit(127);
}

// What the child needs, prepared by the launcher before the clone: the child shares the
// launcher's memory until it execs, so it may not allocate or take a lock.
struct ChildSetup {
  pid_t parent;
  int stdin_fd, stdout_fd, stderr_fd;  // -1: the shell's own stays
  ChildFailure* failure;
  int sentinel;  // -1: the group is not watched
  bool parent_death_signal, own_process_group, detached;
  const char* folder;
  const char* program;
  char* const* argv;
  char* const* envp;
  char* grandchild_stack;  // the top of the stack a detached start's second child runs on
};

// The streams, the folder and the exec, common to every start.
[[noreturn]] void exec_program(const ChildSetup& setup) {
  if ((setup.stdin_fd >= 0 && ::dup2(setup.stdin_fd, 0) < 0) ||
      (setup.stdout_fd >= 0 && ::dup2(setup.stdout_fd, 1) < 0) ||
      (setup.stderr_fd >= 0 && ::dup2(setup.stderr_fd, 2) < 0)) {
    child_fail(setup.failure, ChildStage::Setup);
  }
  if (setup.folder && ::chdir(setup.folder) < 0) child_fail(setup.failure, ChildStage::WorkingFolder);
  // Nothing of the shell's beyond 0..2 reaches the program.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) < 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(setup.program, setup.argv, setup.envp);
  child_fail(setup.failure, ChildStage::Exec);
}

int run_grandchild(void* setup) { exec_program(*static_cast<const ChildSetup*>(setup)); }

// Runs in the cloned child, on its own stack in the launcher's memory, with every signal
// blocked: async-signal-safe calls only.
[[noreturn]] void exec_child(const ChildSetup& setup) {
  // No handler of the shell's may run here, where it would act on the shell's memory: the
  // dispositions go back to default while every signal is still blocked.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &default_action, nullptr);
  }
  if (setup.detached) {
    // A new session, then a second child that init adopts once this one ends, so that the
    // program is nobody's zombie and outlives the shell. This one waits (CLONE_VFORK) until
    // the second has exec'd or failed, then ends; the second's failure is written where the
    // launcher reads it.
    if (::setsid() < 0) child_fail(setup.failure, ChildStage::Setup);
    const pid_t second = ::clone(run_grandchild, setup.grandchild_stack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                                 const_cast<ChildSetup*>(&setup));
    if (second < 0) child_fail(setup.failure, ChildStage::Setup);
    ::_exit(0);
  }
  if (setup.parent_death_signal) {
    // Dies with the launcher thread, which lives as long as the shell process.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) child_fail(setup.failure, ChildStage::Setup);
    if (::getppid() != setup.parent) ::_exit(127);  // the shell ended before the line above
  }
  if (setup.own_process_group) {
    if (::setpgid(0, 0) < 0) child_fail(setup.failure, ChildStage::Setup);
    // Watched before the program runs, so nothing it starts in its group can outlive the shell.
    if (setup.sentinel >= 0) announce_process_group(setup.sentinel, ::getpid());
  }
  exec_program(setup);
}

int run_child(void* setup) { exec_child(*static_cast<const ChildSetup*>(setup)); }

// Starts the child the way posix_spawn does: it shares the shell's memory and the launcher
// waits until it has exec'd (or ended), so nothing of the shell's address space is copied.
// A fork would copy the page tables of the whole shell, browser engine included, and make
// every thread of it fault on its next write to each page.
pid_t clone_child(ChildSetup& setup) {
  // Only the launcher thread starts children, one at a time, and each child is done with
  // its stack once the clone returns.
  static constexpr std::size_t kStackSize = 64 * 1024;
  alignas(64) static char stack[kStackSize];
  alignas(64) static char grandchild_stack[kStackSize];
  setup.grandchild_stack = grandchild_stack + kStackSize;
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::clone(run_child, stack + kStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return pid;
}

// ---------------------------------------------------------------- the launcher's side

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

Result<StartedChild> start_now(const ChildCommand& command) {
  const std::string program = find_program(command);
  if (program.empty()) return fail(std::strerror(ENOENT));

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

  const bool piped = command.stdio == ChildStdio::Piped;
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  int devnull = -1;
  auto close_all = [&] {
    for (int fd : {out[0], out[1], err[0], err[1], devnull}) {
      if (fd >= 0) ::close(fd);
    }
  };
  if (piped && (::pipe2(out, O_CLOEXEC) < 0 || ::pipe2(err, O_CLOEXEC) < 0)) {
    const int error = errno;
    close_all();
    return fail(std::string("could not create pipes: ") + std::strerror(error));
  }
  for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) {
    if (*fd >= 0) *fd = high_cloexec(*fd);
  }
  bool ready = !piped || (out[0] >= 0 && out[1] >= 0 && err[0] >= 0 && err[1] >= 0);
  if (ready && command.stdio != ChildStdio::Inherited) {
    devnull = high_cloexec(::open("/dev/null", (piped ? O_RDONLY : O_RDWR) | O_CLOEXEC));
    ready = devnull >= 0;
  }
  if (!ready) {
    const int error = errno;
    close_all();
    return fail(std::string("could not prepare descriptors: ") + std::strerror(error));
  }

  const bool watched = !command.detached && command.ends_with_shell && command.own_process_group;
  ChildSetup setup{};
  setup.parent = ::getpid();
  setup.stdin_fd = devnull;
  setup.stdout_fd = piped ? out[1] : devnull;
  setup.stderr_fd = piped ? err[1] : devnull;
  ChildFailure failure;
  setup.failure = &failure;
  setup.sentinel = watched ? process_sentinel_channel() : -1;
  setup.parent_death_signal = !command.detached && command.ends_with_shell;
  setup.own_process_group = command.own_process_group;
  setup.detached = command.detached;
  setup.folder = command.working_folder ? folder.c_str() : nullptr;
  setup.program = program.c_str();
  setup.argv = argv.data();
  setup.envp = envp.data();
  const pid_t pid = clone_child(setup);
  if (pid < 0) {
    const int error = errno;
    close_all();
    return fail(std::strerror(error));
  }

  for (int* fd : {&devnull, &out[1], &err[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  const bool failed = failure.stage != ChildStage::None;
  // The first child of a detached start has ended by now, whatever became of the second.
  if (failed || command.detached) {
    if (failed && setup.sentinel >= 0) forget_process_group(pid);
    reap(pid);
  }
  if (failed) {
    close_all();
    const std::string cause = std::strerror(failure.error);
    if (failure.stage == ChildStage::WorkingFolder) {
      return fail("could not enter the working folder " + folder + ": " + cause);
    }
    if (failure.stage == ChildStage::Setup) {
      return fail("could not prepare the child process: " + cause);
    }
    return fail(cause);
  }
  StartedChild started;
  if (command.detached) return started;

  started.pid = pid;
  started.pidfd.reset(open_pidfd(pid));
  if (!started.pidfd) {
    const int error = errno;
    ::kill(pid, SIGKILL);  // not yet reaped, so the pid is still ours
    if (watched) forget_process_group(pid);
    reap(pid);
    close_all();
    return fail(std::string("could not watch the process: ") + std::strerror(error));
  }
  started.stdout_read.reset(out[0]);
  started.stderr_read.reset(err[0]);
  started.group_watched = watched;
  return started;
}

// PR_SET_PDEATHSIG follows the thread that forked, not the process: every child is started
// from this one thread, which lives until the process ends.
class Launcher {
 public:
  void run(const std::function<void()>& work) {
    if (on_launcher_thread) {
      work();
      return;
    }
    std::packaged_task<void()> task(work);
    auto done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      if (!started_) {
        GuardedThread("child-launcher", [this] { serve(); }).detach();  // throws when no thread can start
        started_ = true;
      }
      queue_.push_back(&task);
    }
    wake_.notify_one();
    done.get();
  }

 private:
  void serve() {
    on_launcher_thread = true;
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

  static thread_local bool on_launcher_thread;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>*> queue_;
  bool started_ = false;
};

thread_local bool Launcher::on_launcher_thread = false;

Launcher& launcher() {
  static auto* instance = new Launcher();  // its thread runs until the process ends
  return *instance;
}

}  // namespace

Result<StartedChild> start_child(const ChildCommand& command) {
  std::optional<Result<StartedChild>> started;
  try {
    launcher().run([&] { started = start_now(command); });
  } catch (const std::system_error& error) {
    return fail(std::string("could not start the launcher thread: ") + error.what());
  }
  return std::move(*started);
}

void run_on_launcher_thread(const std::function<void()>& work) { launcher().run(work); }

}  // namespace corvane
