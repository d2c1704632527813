/*
 * Runs the managed backend body on a detached thread that holds its own app copy.
 */
#include "main/backend_thread.hpp"

#include "platform/fatal_error.hpp"

namespace corvane {

void start_backend_thread(fw::App& app) {
  auto* body = app.try_state<BackendBody>();
  if (!body || !body->run) return;
  GuardedThread("backend", [app, run = body->run]() mutable { run(app); }).detach();
}

}  // namespace corvane
