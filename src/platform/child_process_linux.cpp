#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/fatal_error.hpp"
#include "platform/process_sentinel.hpp"

namespace corvane {
namespace {

// Raw system call: glibc 2.36's <sys/pidfd.h> declares it without C linkage.
int send_signal_to_pidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

}  // namespace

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
  ChildProcess::Exit exit;  // how it ended, once `exited`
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
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) < 0 && errno == EINTR) {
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

std::optional<ChildProcess::Exit> ChildProcess::exit_status() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->exited) return std::nullopt;
  return state_->exit;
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
    state->exit = {terminated.exit_code, terminated.signal};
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

}  // namespace

Result<SpawnedChild> spawn_child(const ChildCommand& command) {
  const std::string what = "could not run " + command.program;
  if (command.detached) return fail(what, "a detached process has no handle to watch it by");
  auto started = start_child(command);
  if (!started) return fail(what, started.error());

  auto state = std::make_shared<ChildProcess::State>();
  state->pid = started->pid;
  state->pidfd = started->pidfd.release();
  auto stream = std::make_shared<ChildEventStream>();
  try {
    GuardedThread("child-output", [state, stream, stdout_fd = started->stdout_read.get(),
                                   stderr_fd = started->stderr_read.get()] {
      read_child_output(state, stream, stdout_fd, stderr_fd);
    }).detach();
  } catch (const std::system_error& error) {
    send_signal_to_pidfd(state->pidfd, SIGKILL);
    std::lock_guard lock(state->mutex);
    state->reap_locked();
    return fail(what, std::string("could not start its output reader: ") + error.what());
  }
  // The reader owns the pipes now.
  (void)started->stdout_read.release();
  (void)started->stderr_read.release();
  SpawnedChild spawned;
  spawned.process = std::make_shared<ChildProcess>(state);
  spawned.events = stream;
  return spawned;
}

}  // namespace corvane
