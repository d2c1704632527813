#include "main/backend_thread.hpp"

#include "main/startup_sequence.hpp"
#include "platform/fatal_error.hpp"

namespace corvane {

void start_backend_thread(fw::App& app) {
  GuardedThread("backend", [app]() mutable { run_backend_startup(app); }).detach();
}

}  // namespace corvane
