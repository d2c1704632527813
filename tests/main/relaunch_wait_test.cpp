/*
 * These tests cover how a restarted shell waits for the instance it replaces. An environment
 * variable carries the old process id: it is parsed, the process is probed until it is gone or a
 * limit passes, and the id is returned to the caller. A usable variable is removed afterwards,
 * while an unusable one is left alone and causes no wait. Forked children play the old instance.
 */
#include "main/data/relaunch_wait.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace corvane;
using namespace std::chrono;

TEST(RelaunchWait, VariableAcceptsOnlyUnsignedThirtyTwoBitNumbers) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> pid;
  };
  // Blanks around the number, one plus sign and leading zeros are accepted. 4294967295 is the
  // largest 32-bit value; one more gives nothing instead of wrapping round to 0.
  const Case cases[] = {
      {"4321", 4321u},
      {" +4321 ", 4321u},
      {"\t0012\n", 12u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"-1", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"  ", std::nullopt},
      {"12 34", std::nullopt},
      {"++5", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_relaunch_pid(c.text), c.pid) << '[' << c.text << ']';
}

TEST(RelaunchWait, ZombiesAndEndedProcessesCountAsGone) {
  EXPECT_EQ(probe_process(static_cast<std::uint32_t>(::getpid())), ProcessProbe::Running);
  const pid_t child = ::fork();
  // _exit skips the exit handlers and buffered output that the child copied from the test process.
  if (child == 0) _exit(0);
  // Until it is reaped the child is a zombie: it has ended.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(probe_process(static_cast<std::uint32_t>(child)), ProcessProbe::Gone);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(probe_process(static_cast<std::uint32_t>(child)), ProcessProbe::Gone);
}

TEST(RelaunchWait, WaitsForThePreviousInstanceThenRemovesTheVariable) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::usleep(700 * 1000);
    _exit(0);
  }
  // Collects the child in the background, because this thread is busy inside the wait when the
  // child ends.
  std::thread reaper([child] { ::waitpid(child, nullptr, 0); });
  ::setenv(kRelaunchWaitVariable, (" +" + std::to_string(child) + " ").c_str(), 1);
  const auto started = steady_clock::now();
  const auto predecessor = wait_for_previous_instance();
  const auto waited = steady_clock::now() - started;
  reaper.join();
  // Still named: the claim waits for its lock, which its last threads may hold a moment longer.
  EXPECT_EQ(predecessor, static_cast<std::uint32_t>(child));
  // The child sleeps 700 ms from the fork, but the clock starts a little later, so 100 ms are
  // allowed for that gap.
  EXPECT_GE(waited, 600ms);
  EXPECT_LT(waited, 5s);
  EXPECT_EQ(std::getenv(kRelaunchWaitVariable), nullptr);
}

TEST(RelaunchWait, UnusableVariableCausesNoWaitAndStaysSet) {
  for (const char* text : {"-1", "abc", "", "4294967296"}) {
    ::setenv(kRelaunchWaitVariable, text, 1);
    EXPECT_EQ(wait_for_previous_instance(), std::nullopt) << text;
    ASSERT_NE(std::getenv(kRelaunchWaitVariable), nullptr) << text;
    EXPECT_STREQ(std::getenv(kRelaunchWaitVariable), text);
  }
  ::unsetenv(kRelaunchWaitVariable);
}

TEST(RelaunchWait, GivesUpAfterTheLimitWithOneLine) {
  // The limit is printed in the unit that fits it: 300 ms stays in milliseconds, a whole second
  // becomes "1 s".
  const struct {
    milliseconds limit;
    const char* said;
  } cases[] = {{300ms, "300 ms"}, {1s, "1 s"}};
  for (const auto& c : cases) {
    ::setenv(kRelaunchWaitVariable, std::to_string(::getpid()).c_str(), 1);
    ::testing::internal::CaptureStderr();
    // The variable names the test process itself, which surely outlives the wait, so only the
    // limit can end it.
    const auto predecessor = wait_for_previous_instance(c.limit);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The single-instance claim is told to wait for it rather than hand over to it.
    EXPECT_EQ(predecessor, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(err, "[corvane] the previous instance (pid " + std::to_string(::getpid()) + ") is still running after " +
                       c.said + "; starting anyway\n");
    EXPECT_EQ(std::getenv(kRelaunchWaitVariable), nullptr);
  }
}
