/*
 * Builds the shell command that runs the installer and then the program, and starts it as a
 * detached child that receives our process id in its environment.
 */
#include "updater/installer_launch.hpp"

#include <unistd.h>

#include "platform/process_start.hpp"

namespace corvane {

InstallerLaunchPlan installer_launch_plan(const std::filesystem::path& installer,
                                          const std::filesystem::path& program) {
  // After -c and the script, sh numbers its arguments from $0: the installer, then --silent, then
  // the program. The semicolon starts the program even when the installer fails.
  return InstallerLaunchPlan{"/bin/sh",
                             {"-c", "\"$0\" \"$1\"; exec \"$2\"", installer.string(), "--silent", program.string()}};
}

Status start_installer_detached(const InstallerLaunchPlan& plan) {
  ChildCommand command = make_child_command(plan.program);
  command.args = plan.arguments;
  command.set_env("CORVANE_RELAUNCH_WAIT_PID", std::to_string(::getpid()));
  // Nobody's zombie, and it survives our exit.
  command.stdio = ChildStdio::Null;
  command.detached = true;
  if (auto started = start_child(command); !started) return fail(plan.program, started.error());
  return {};
}

}  // namespace corvane
