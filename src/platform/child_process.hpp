#pragma once
// Child processes with their output delivered as line events, and a kill that reaches the
// child's whole process group and never a recycled pid.
//
// Children start through the one process start (platform/process_start.hpp), by default
// with standard input on /dev/null, standard output and standard error piped (read here at
// the same time), no other inherited descriptor, in a process group of their own, with the
// working folder and the whole environment that the command names. They are killed with
// their whole process groups when the shell process ends, however it ends (the process
// sentinel sees to the groups). Once a child has ended and its handle is released, what is
// left of its group is killed as well: the group cannot be told apart from a stranger's
// after that.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/process_start.hpp"
#include "platform/result.hpp"

namespace corvane {

struct ChildEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind = Kind::Stdout;
  // Stdout/Stderr: one line with its line feed, or the output's last piece without one.
  // Error: what went wrong while reading.
  std::string bytes;
  std::optional<int> exit_code;  // Terminated: the code, or none when a signal ended it
  std::optional<int> signal;     // Terminated: the signal that ended the child
};

// The events of one child, in arrival order; closed after Terminated.
class ChildEventStream {
 public:
  // Blocks until the next event; nothing once the stream is closed and empty.
  std::optional<ChildEvent> next();

  void push(ChildEvent event);
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ChildEvent> events_;
  bool closed_ = false;
};

class ChildProcess {
 public:
  struct State;
  explicit ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const;
  // SIGKILL to the child's process group. A child that has already been reaped is not
  // signalled; killing twice is harmless.
  Status kill();
  // The child has ended (it may still be waiting to be reaped).
  bool has_exited() const;
  // How it ended, once it has: its exit code, or the signal that ended it.
  struct Exit {
    std::optional<int> exit_code;
    std::optional<int> signal;
  };
  std::optional<Exit> exit_status() const;

 private:
  std::shared_ptr<State> state_;
};

struct SpawnedChild {
  std::shared_ptr<ChildProcess> process;
  std::shared_ptr<ChildEventStream> events;
};

// Starts `command` (never a detached one) and follows its output. Fails with
// "could not run {program}: {cause}" when the program cannot be started.
Result<SpawnedChild> spawn_child(const ChildCommand& command);

}  // namespace corvane
