#pragma once
// The service children this shell started, ended all together on quit and relaunch.
#include <memory>
#include <mutex>
#include <vector>

#include "framework/app.hpp"
#include "platform/child_process.hpp"

namespace corvane {

struct SidecarHandle {
  std::mutex mutex;
  std::vector<std::shared_ptr<ChildProcess>> children;  // in start order
};

// The managed handle; managed now (empty) when the application has none yet, so that
// started children are never left without an owner.
SidecarHandle& sidecar_handle(fw::App& app);

// Replaces the whole list.
void store_sidecars(SidecarHandle& handle, std::vector<std::shared_ptr<ChildProcess>> children);

// Takes every child out and kills each in list order; the list is left empty. Kill
// failures are ignored and no wait follows.
void kill_all_sidecars(SidecarHandle& handle);

}  // namespace corvane
