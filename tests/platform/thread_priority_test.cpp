#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/thread_priority.hpp"

namespace {
int niceness_of(pid_t thread) { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread)); }
}  // namespace

// Only the thread that asks gives way: the rest of the process (the window's thread, the
// backend) keeps its priority, and asking twice changes nothing more.
TEST(ThreadPriority, OnlyTheCallingThreadIsLowered) {
  const pid_t main_thread = ::gettid();
  const int before = niceness_of(main_thread);
  int lowered = 0;
  int after_second_call = 0;
  int seen_from_worker = 0;
  std::thread worker([&] {
    corvane::lower_current_thread_priority();
    lowered = niceness_of(::gettid());
    corvane::lower_current_thread_priority();
    after_second_call = niceness_of(::gettid());
    seen_from_worker = niceness_of(main_thread);
  });
  worker.join();
  EXPECT_EQ(lowered, std::max(before, 10));
  EXPECT_EQ(after_second_call, lowered);
  EXPECT_EQ(seen_from_worker, before);
  EXPECT_EQ(niceness_of(main_thread), before);
}
