#pragma once
// Starting a program: the one way the shell starts any process, its behaviour chosen by the
// command's options.
//
// Every start runs on one launcher thread that lives as long as the shell, so that a
// parent-death signal (which follows the thread that started the child) fires only when
// the shell ends. The child shares the shell's memory until it execs, as posix_spawn does,
// instead of copying the page tables of the whole shell. In the child every signal goes
// back to its default and is unblocked, and no descriptor of the shell's beyond 0..2
// reaches the program.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/descriptor.hpp"
#include "platform/result.hpp"

namespace corvane {

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

// The shell's own environment, in the order the process holds it.
EnvironmentList current_environment();

// Where the child's standard streams go.
enum class ChildStdio {
  Piped,      // input from /dev/null; output and error into pipes the caller reads
  Null,       // all three on /dev/null
  Inherited,  // the shell's own three
};

struct ChildCommand {
  std::string program;  // a path; a bare name is looked up in the command's PATH
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_folder;  // none: the shell's own
  EnvironmentList environment;                          // the child's whole environment

  // How it starts; the defaults are those of a child the shell supervises.
  ChildStdio stdio = ChildStdio::Piped;
  // A process group of its own, so that a kill reaches everything it started there.
  bool own_process_group = true;
  // Killed when the shell ends, however it ends: a parent-death signal, and (with a group
  // of its own) the group watched by the process sentinel from before the program runs.
  bool ends_with_shell = true;
  // In a new session, adopted by init at once: not the shell's child, never waited for,
  // and untouched when the shell ends. The two options above do not apply.
  bool detached = false;

  // Replaces the variable where it already is, else appends it.
  void set_env(const std::string& name, const std::string& value);
  std::optional<std::string> env(const std::string& name) const;
};

// A command whose environment starts as the shell's own.
ChildCommand make_child_command(std::string program);

// A child that has started. Unless detached it is the shell's own child, not yet reaped,
// held by `pidfd` so that its pid can never be mistaken for a stranger's.
struct StartedChild {
  int pid = -1;  // -1 when detached
  Descriptor pidfd;
  Descriptor stdout_read;  // with ChildStdio::Piped
  Descriptor stderr_read;
  // The sentinel watches its group: forget_process_group(pid) before it is reaped.
  bool group_watched = false;
};

// Starts `command` and returns once the program runs. The error is the cause alone (the
// OS error's text, or what step failed and why); callers name the program themselves.
Result<StartedChild> start_child(const ChildCommand& command);

// Runs `work` on the launcher thread and returns once it has run (an exception it throws
// comes back here). Every start inside it begins at once, without handing over to the
// launcher and back: for starts made one after the other, such as a set of services.
// Throws std::system_error when the launcher thread cannot start.
void run_on_launcher_thread(const std::function<void()>& work);

}  // namespace corvane
