/*
 * A GuardedThread ended by fatal() must take neither the process nor later threads with it. Its
 * message has to appear twice: as a PANIC line with pid and source place in the log, and as a
 * report on stderr that names the thread.
 */
#include "main/log/panic_hook.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "main/log/desktop_log.hpp"

using namespace corvane;
namespace fs = std::filesystem;

TEST(PanicHook, FatalErrorOfAThreadIsLoggedThenReportedByThePreviousHook) {
  const auto folder = fs::temp_directory_path() / ("corvane-panic-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Set before the hook goes in and the thread fails, so that the line lands in this test's own
  // folder.
  set_desktop_log_path(folder / "shell.log");
  install_panic_hook();

  ::testing::internal::CaptureStderr();
  GuardedThread thread("backend", [] { fatal("no free loopback port"); });
  // Both reports are read only after the join, when the failed thread has finished writing them.
  const bool succeeded = thread.join();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(succeeded);
  std::ifstream in(folder / "shell.log");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find(" pid=" + std::to_string(::getpid()) + " PANIC failed at "), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("panic_hook_test.cpp:"), std::string::npos);
  EXPECT_NE(log.str().find(": no free loopback port\n"), std::string::npos);
  EXPECT_NE(err.find("thread 'backend' failed at "), std::string::npos) << err;
  EXPECT_NE(err.find("no free loopback port"), std::string::npos);

  // Other threads and the process go on.
  GuardedThread fine("other", [] {});
  EXPECT_TRUE(fine.join());
  fs::remove_all(folder);
}
