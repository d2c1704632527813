// Corvane's entry point.
#include <exception>

#include "framework/gtk/gtk_backend.hpp"
#include "main/app_assembly.hpp"
#include "main/log/panic_hook.hpp"
#include "main/data/relaunch_wait.hpp"
#include "main/exit/run_events.hpp"
#include "platform/crypto.hpp"
#include "platform/fatal_error.hpp"
#include "platform/heap_pools.hpp"
#include "platform/process_sentinel.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_end.hpp"

int main(int argc, char** argv) {
  using namespace corvane;
  // Before any thread starts, as the allocator wants it.
  limit_heap_pools();
  // Next, while the process is at its smallest and holds no lock of ours.
  start_process_sentinel(argc, argv);
  install_panic_hook();
  // Pinned before anything can replace the installed program under us.
  (void)current_executable();
  try {
    // Still before a second thread, as the digest library wants it.
    prepare_digests();
    const auto predecessor = wait_for_previous_instance();
    auto context = build_context_on_thread();
    auto app = assemble_app(
        std::vector<std::string>(argv, argv + argc),
        [] {
          auto backend = fw::make_gtk_backend();
          if (!backend) fatal("error while running corvane: " + backend.error());
          return std::move(*backend);
        },
        std::move(context), true, predecessor);
    if (!app) fatal("error while running corvane: " + app.error());
    const int code = fw::run_app(*app, handle_run_event);
    // The backend thread, output pumps and pool tasks may still be running.
    end_process(code);
  } catch (...) {
    report_exception(current_thread_name(), std::current_exception());
    end_process(101);
  }
}
