#include "main/startup/backend_thread.hpp"

#include "main/shared/backend_status.hpp"
#include "platform/fatal_error.hpp"

namespace corvane {

void start_backend_thread(fw::App& app) {
  auto* body = app.try_state<BackendBody>();
  if (!body || !body->run) return;
  GuardedThread("backend", [app, run = body->run]() mutable {
    // However the body ends, by returning or by a fatal error, nothing waits on it after.
    struct EndMark {
      fw::App& app;
      ~EndMark() { mark_startup_ended(app); }
    } end_mark{app};
    run(app);
  }).detach();
}

}  // namespace corvane
