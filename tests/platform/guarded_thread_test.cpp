#include "platform/fatal_error.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Two threads scoped to a frame, the way a step runs two checks at once: the first ends by
// a fatal error at once, the second is still using the frame's values.
void two_checks(std::atomic<bool>& second_done, bool join_explicitly) {
  int frame_value = 0;
  GuardedThread failing("failing-check", [] { fatal("broken invariant"); });
  GuardedThread slow("slow-check", [&] {
    std::this_thread::sleep_for(300ms);
    frame_value = 1;  // a write into this frame, which must still exist
    second_done = true;
  });
  if (join_explicitly && !failing.join()) fatal("the failing check thread panicked");
  // Without an explicit join both go out of scope here.
  (void)frame_value;
}

}  // namespace

TEST(GuardedThread, NoThreadOutlivesTheFrameItUses) {
  for (bool join_explicitly : {true, false}) {
    std::atomic<bool> second_done{false};
    ::testing::internal::CaptureStderr();
    if (join_explicitly) {
      EXPECT_THROW(two_checks(second_done, true), FatalError);
    } else {
      two_checks(second_done, false);
    }
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(second_done) << "the frame ended before its thread (explicit join: " << join_explicitly << ")";
    EXPECT_NE(reports.find("thread 'failing-check' failed at"), std::string::npos) << reports;
  }
}

TEST(GuardedThread, AssigningOverARunningThreadJoinsItFirst) {
  std::atomic<bool> first_done{false};
  GuardedThread thread("first", [&] {
    std::this_thread::sleep_for(200ms);
    first_done = true;
  });
  thread = GuardedThread("second", [] {});
  EXPECT_TRUE(first_done);
  EXPECT_TRUE(thread.join());
}
