#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/serial_lane.hpp"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// What the tasks of a lane saw: the order they ran in, on which threads, and how many ran at once.
struct Trace {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};

  void run(int index) {
    const int now = ++running;
    for (int seen = most_at_once; now > seen && !most_at_once.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(1ms);  // room for a second task to start, were the lane to allow it
    {
      std::lock_guard lock(mutex);
      order.push_back(index);
      threads.push_back(std::this_thread::get_id());
    }
    --running;
  }
};

}  // namespace

// The first task blocks as a call waiting for an unlock prompt does: posting goes on at once,
// and the tasks behind it run afterwards, one at a time and in the order posted.
TEST(SerialLane, ABlockedTaskHoldsTheLaneButNeverThePoster) {
  fw::SerialLane lane;
  Trace trace;
  std::promise<void> answer;
  std::promise<void> all_done;
  constexpr int kTasks = 20;
  lane.post([&, answered = answer.get_future().share()] {
    answered.wait();
    trace.run(0);
  });
  for (int i = 1; i < kTasks; ++i) {
    lane.post([&, i] {
      trace.run(i);
      if (i == kTasks - 1) all_done.set_value();
    });
  }
  {
    std::lock_guard lock(trace.mutex);
    EXPECT_TRUE(trace.order.empty()) << "a task ran past the blocked one";
  }
  answer.set_value();
  ASSERT_EQ(all_done.get_future().wait_for(10s), std::future_status::ready);

  std::lock_guard lock(trace.mutex);
  std::vector<int> expected(kTasks);
  for (int i = 0; i < kTasks; ++i) expected[i] = i;
  EXPECT_EQ(trace.order, expected);
  EXPECT_EQ(trace.most_at_once.load(), 1);
  for (auto id : trace.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SerialLane, ATaskThatThrowsEndsOnlyItselfAndAnIdleLaneStartsAgain) {
  fw::SerialLane lane;
  std::promise<int> after;
  lane.post([] { throw std::runtime_error("the store went away"); });
  lane.post([&] { after.set_value(1); });
  auto first = after.get_future();
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get(), 1);

  // Drained and idle now; a later post is run all the same.
  std::promise<int> later;
  lane.post([&] { later.set_value(2); });
  auto second = later.get_future();
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second.get(), 2);
}
