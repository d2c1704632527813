#include "updater/installer_launch.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace corvane {

InstallerLaunchPlan installer_launch_plan(const std::filesystem::path& installer, const std::filesystem::path& program) {
  return InstallerLaunchPlan{
      "/bin/sh", {"-c", "\"$0\" \"$1\"; exec \"$2\"", installer.string(), "--silent", program.string()}};
}

Status start_installer_detached(const InstallerLaunchPlan& plan) {
  // Everything the children need is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> environment;
  constexpr std::string_view wait_variable = "CORVANE_RELAUNCH_WAIT_PID=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(wait_variable)) environment.emplace_back(*entry);
  }
  environment.push_back(std::string(wait_variable) + std::to_string(::getpid()));
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> arguments{plan.program};
  arguments.insert(arguments.end(), plan.arguments.begin(), plan.arguments.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int report[2];  // the grandchild writes errno here when it cannot start
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(std::strerror(errno));

  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(std::strerror(error));
  }
  if (child == 0) {
    // First child: a new session, then a grandchild that init adopts, so the installer
    // is nobody's zombie and survives our exit.
    ::close(report[0]);
    if (::setsid() < 0) {
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(1);
    }
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);

    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) {
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(1);
    }
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (null_fd > 2) ::close(null_fd);
    const int keep = report[1];
    if (keep > 3) ::close_range(3, static_cast<unsigned>(keep - 1), 0);
    ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
    ::execve(argv[0], argv.data(), envp.data());
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }

  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) return fail(plan.program, std::strerror(child_error));
  return {};
}

}  // namespace corvane
