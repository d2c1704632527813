#include "framework/serial_lane.hpp"

#include <deque>
#include <mutex>

#include "framework/blocking_pool.hpp"
#include "platform/fatal_error.hpp"

namespace corvane::fw {

struct SerialLane::State {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool draining = false;  // a pool task is taking tasks off the queue
};

void SerialLane::drain(State& state) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(state.mutex);
      if (state.queue.empty()) {
        state.draining = false;
        return;
      }
      task = std::move(state.queue.front());
      state.queue.pop_front();
    }
    try {
      task();
    } catch (...) {
      report_exception("serial-lane", std::current_exception());
    }
  }
}

SerialLane::SerialLane() : state_(std::make_shared<State>()) {}

void SerialLane::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    if (state_->draining) return;
    state_->draining = true;
  }
  try {
    spawn_blocking([state = state_] { drain(*state); });
  } catch (...) {
    // No thread to drain them: the next post tries again, in the same order.
    std::lock_guard lock(state_->mutex);
    state_->draining = false;
    throw;
  }
}

}  // namespace corvane::fw
