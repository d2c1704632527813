#pragma once
// Starting the verified installer so that it outlives this process and relaunches it.
#include "platform/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {

struct InstallerLaunchPlan {
  std::string program;
  std::vector<std::string> arguments;  // argv[1..]
};

// /bin/sh runs the installer with --silent, then replaces itself with the program. The
// paths are arguments of the script, never part of its text.
InstallerLaunchPlan installer_launch_plan(const std::filesystem::path& installer, const std::filesystem::path& program);

// Starts the plan detached (its own session, stdio on /dev/null, not our child), with
// this environment plus CORVANE_RELAUNCH_WAIT_PID=<this pid>. Fails with the reason.
Status start_installer_detached(const InstallerLaunchPlan& plan);

}  // namespace corvane
