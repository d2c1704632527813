/*
 * Runs tasks on detached threads that share one queue, its mutex and two counters. spawn queues a
 * task and adds a thread when none is counted idle and fewer than 64 exist; work then takes tasks
 * from the front, oldest first.
 */
#include "framework/blocking_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fatal_error.hpp"

namespace corvane::fw {
namespace {

// Grows a thread per waiting task up to a bound; idle threads stay for reuse.
class BlockingPool {
 public:
  void spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ == 0 && threads_ < kMaxThreads) {
      ++threads_;
      GuardedThread("blocking-pool", [this] { work(); }).detach();
    }
    wake_.notify_one();
  }

 private:
  static constexpr int kMaxThreads = 64;

  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      wake_.wait(lock, [&] { return !queue_.empty(); });
      --idle_;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      // The mutex is not recursive, so holding it here would deadlock a task that itself calls
      // spawn.
      lock.unlock();
      try {
        task();
      } catch (...) {
        report_exception("blocking-pool", std::current_exception());
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  int threads_ = 0;
  int idle_ = 0;
};

BlockingPool& pool() {
  // Detached threads keep using the pool, so it must not be destroyed at exit.
  static auto* instance = new BlockingPool();  // lives until the process ends
  return *instance;
}

}  // namespace

void spawn_blocking(std::function<void()> task) { pool().spawn(std::move(task)); }

}  // namespace corvane::fw
