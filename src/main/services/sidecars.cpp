/*
 * Keeps the started children in one managed list, so that quit and relaunch can end them together.
 * Lists are swapped under the mutex, while releasing and killing happen after it is unlocked.
 */
#include "main/services/sidecars.hpp"

namespace corvane {

SidecarHandle& sidecar_handle(fw::App& app) {
  if (auto* handle = app.try_state<SidecarHandle>()) return *handle;
  app.manage(std::make_shared<SidecarHandle>());  // loses harmlessly to a concurrent manage
  // A second lookup returns whichever handle was managed, even if another thread's came first.
  return *app.try_state<SidecarHandle>();
}

void store_sidecars(SidecarHandle& handle, std::vector<std::shared_ptr<ChildProcess>> children) {
  std::vector<std::shared_ptr<ChildProcess>> previous;
  {
    std::lock_guard lock(handle.mutex);
    previous.swap(handle.children);
    handle.children = std::move(children);
  }
  // Replaced handles are released outside the lock.
}

void kill_all_sidecars(SidecarHandle& handle) {
  std::vector<std::shared_ptr<ChildProcess>> children;
  {
    std::lock_guard lock(handle.mutex);
    // Emptying the list also means that a second call finds nothing to kill.
    children.swap(handle.children);
  }
  for (auto& child : children) (void)child->kill();
}

}  // namespace corvane
