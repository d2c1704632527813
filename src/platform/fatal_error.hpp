#pragma once
// Fatal errors of a thread: an invariant that failed. A thread that meets one reports it
// through the process-wide hook and ends; whoever joins it learns that it failed.
#include <functional>
#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvane {

struct FatalErrorInfo {
  std::string thread_name;
  std::string location;  // "file:line:column"
  std::string message;
};

// The report the default hook writes: "thread '{name}' failed at {location}:\n{message}".
std::string describe_fatal_error(const FatalErrorInfo& info);

using FatalErrorHook = std::function<void(const FatalErrorInfo&)>;

// Takes the current hook out of the slot; the default one (a report on standard error)
// when none was installed.
FatalErrorHook take_fatal_error_hook();
void set_fatal_error_hook(FatalErrorHook hook);
void report_fatal_error(const FatalErrorInfo& info);

class FatalError : public std::runtime_error {
 public:
  FatalError(const std::string& message, std::source_location where) : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

[[noreturn]] void fatal(const std::string& message, std::source_location where = std::source_location::current());

// Reports whatever `error` holds through the hook, for the named thread.
void report_exception(const std::string& thread_name, std::exception_ptr error);

// The name that reports give the calling thread.
void set_current_thread_name(std::string name);
const std::string& current_thread_name();

// A thread whose body's fatal error is reported and ends only that thread.
// `stack_size` 0 keeps the default. Throws std::system_error when no thread can be started.
// A thread neither joined nor detached is joined when its owner goes (destroyed or
// assigned over), so a body never outlives the frame whose locals it uses.
class GuardedThread {
 public:
  GuardedThread() = default;
  GuardedThread(std::string name, std::function<void()> body, std::size_t stack_size = 0);
  GuardedThread(GuardedThread&&) noexcept;
  GuardedThread& operator=(GuardedThread&&) noexcept;
  ~GuardedThread();

  // Waits for the body; false when it ended by a fatal error.
  bool join();
  void detach();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane
