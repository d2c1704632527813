#pragma once
// Blocking work that must not overlap or change order, off the calling thread.
#include <functional>
#include <memory>

namespace corvane::fw {

// Runs its tasks one at a time, in the order they were posted, on a blocking-pool thread.
// Posting never waits, even while a task is blocked; an idle lane holds no thread. A task's
// fatal error is reported and ends that task only.
class SerialLane {
 public:
  SerialLane();
  void post(std::function<void()> task);

 private:
  struct State;
  static void drain(State& state);
  std::shared_ptr<State> state_;  // shared with the draining pool task, which may outlive the lane
};

}  // namespace corvane::fw
