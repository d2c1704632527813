/*
 * Checks the desktop log's line format and what happens when its path is unset, set twice or in a
 * folder that has gone. The path belongs to the whole process and can be set once, so the unset
 * case has to run before the one that sets it, which GoogleTest's default order within a suite
 * gives.
 */
#include "main/log/desktop_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace corvane;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {
// The pid keeps runs at the same time apart, and clearing the folder removes what an earlier
// process with the same pid left behind.
fs::path temp_folder(const std::string& name) {
  auto path = fs::temp_directory_path() / ("corvane-log-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}
// A file that cannot be opened reads as an empty text.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

TEST(DesktopLog, ALineIsTheTimeThePidAndTheMessage) {
  const auto base = sys_days{2026y / 3 / 1} + 9h + 15min + 2s;
  EXPECT_EQ(format_desktop_log_line(time_point_cast<system_clock::duration>(base + 123ms), 4812, "Exit"),
            "2026-03-01T09:15:02.123+00:00 pid=4812 Exit\n");
}

TEST(DesktopLog, MessagesBeforeThePathIsSetLeaveNoFile) {
  const auto folder = temp_folder("unset");
  append_desktop_log("too early");
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_FALSE(desktop_log_path());
}

TEST(DesktopLog, LinesAppendAndAMissingFolderDropsThemSilently) {
  const auto folder = temp_folder("append") / "desktop-logs";
  fs::create_directories(folder);
  const auto file = folder / "shell.log";
  set_desktop_log_path(file);
  set_desktop_log_path(folder / "other.log");  // set once: later calls change nothing
  EXPECT_EQ(desktop_log_path(), file);
  append_desktop_log("shell started; services starting");
  append_desktop_log("window pellwick-popout destroyed");
  // The fraction may be missing or have 3, 6 or 9 digits. It is group 1, so the message is group
  // 2.
  const std::regex line("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?\\+00:00 pid=" +
                        std::to_string(::getpid()) + " (.*)");
  std::istringstream lines(read(file));
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(first, match, line)) << first;
  EXPECT_EQ(match[2], "shell started; services starting");
  ASSERT_TRUE(std::regex_match(second, match, line)) << second;
  EXPECT_EQ(match[2], "window pellwick-popout destroyed");

  fs::remove_all(folder);
  append_desktop_log("Exit");
  EXPECT_FALSE(fs::exists(folder));  // not recreated
}
