#include "main/data/relaunch_progress.hpp"

#include <condition_variable>
#include <mutex>

namespace corvane {
namespace {

struct RelaunchProgress {
  std::mutex mutex;
  std::condition_variable finished;
  bool running = false;
  bool exit_waiting = false;
};

RelaunchProgress& progress() {
  static auto* instance = new RelaunchProgress();  // used until the process ends
  return *instance;
}

}  // namespace

bool begin_relaunch() {
  std::lock_guard lock(progress().mutex);
  if (progress().running) return false;
  progress().running = true;
  return true;
}

bool relaunch_failed() {
  auto& state = progress();
  std::lock_guard lock(state.mutex);
  // A waiting exit path is left waiting: the relaunch ends the process with its own code.
  if (state.exit_waiting) return true;
  state.running = false;
  state.finished.notify_all();
  return false;
}

void wait_for_relaunch() {
  auto& state = progress();
  std::unique_lock lock(state.mutex);
  if (!state.running) return;
  state.exit_waiting = true;
  state.finished.wait(lock, [&] { return !state.running; });
}

}  // namespace corvane
