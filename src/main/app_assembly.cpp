/*
 * Prepares the application in two steps. The generated context is built first, on a thread with a
 * larger stack, and may be adjusted in builds that allow it. The assembly then gives a builder
 * that context together with the plugins, the shared state objects and the handlers for page
 * loads, window events, page commands and setup. Code that runs later finds the state objects by
 * their type.
 */
#include "main/app_assembly.hpp"

#include <cstdlib>
#include <iostream>

#include "framework/generated_context.hpp"
#include "main/dev_auth_server.hpp"
#include "main/shared/backend_status.hpp"
#include "main/engine/engine_supervisor.hpp"
#include "main/commands/ipc_dispatcher.hpp"
#include "main/window/main_window.hpp"
#include "main/window/page_recovery.hpp"
#include "main/exit/run_events.hpp"
#include "main/startup/backend_thread.hpp"
#include "main/window/setup_app.hpp"
#include "main/startup/startup_sequence.hpp"
#include "main/services/sidecars.hpp"
#include "platform/fatal_error.hpp"

namespace corvane {

std::shared_ptr<const fw::AppContext> build_context_on_thread() {
  // Written by the thread and read here only after the join, so capturing it by reference needs no
  // lock.
  std::shared_ptr<const fw::AppContext> context;
  GuardedThread thread;
  try {
    thread = GuardedThread(
        "build_context_thread",
        [&context] { context = std::make_shared<fw::AppContext>(fw::build_app_context(fw::generated_context_data())); },
        8 * 1024 * 1024);
  } catch (const std::system_error&) {
    fatal("unable to create thread with 8MiB stack");
  }
  // A false join is taken as a failed build; the context may then still be null and must not be
  // used.
  if (!thread.join()) {
    std::cerr << "[corvane] the generated application context failed during creation" << std::endl;
    std::exit(101);
  }
#ifdef CORVANE_DEV_AUTH_OVERRIDE
  // Test and development builds only: a local account server named by the environment.
  if (const char* raw = std::getenv("CORVANE_DEV_AUTH_SERVER"); raw && *raw) {
    // An unset or empty variable does not get this far, and a refused value leaves the generated
    // context in use.
    if (auto origin = dev_auth_server_origin(raw)) {
      // The shared context is const, so the override changes a copy, and the pointer is then
      // swapped to it.
      auto changed = std::make_shared<fw::AppContext>(*context);
      use_dev_auth_server(*changed, CORVANE_AUTH_SERVER, *origin);
      context = std::move(changed);
    } else {
      std::cerr << "[corvane] CORVANE_DEV_AUTH_SERVER ignored: only http://127.0.0.1:{port} is accepted" << std::endl;
    }
  }
#endif
  return context;
}

Result<fw::App> assemble_app(std::vector<std::string> args, fw::AppBuilder::BackendFactory backend_factory,
                             std::shared_ptr<const fw::AppContext> context, bool single_instance,
                             std::optional<std::uint32_t> predecessor) {
  fw::AppBuilder builder(std::move(backend_factory));
  builder.args(std::move(args));
  builder.on_page_load(reveal_main_on_page_load);
  if (single_instance) builder.single_instance("com.orvinta.corvane", on_second_instance);
  if (predecessor) builder.replacing_instance(*predecessor);
  builder.plugin("deep-link").plugin("dialog").plugin("process");
  // start_backend_thread looks this object up and starts nothing when it is absent or its function
  // is empty.
  builder.manage(std::make_shared<BackendBody>(BackendBody{run_backend_startup}));
  builder.manage(std::make_shared<SidecarHandle>());
  // Read by the page commands that report the backend status and wait for the API configuration.
  builder.manage(std::make_shared<BackendState>());
  builder.manage(std::make_shared<EngineLaunch>());
  builder.manage(std::make_shared<PageRestarts>());
  // Both reactions get the same event, the close handler first.
  builder.on_window_event([](fw::App& app, const fw::WindowEvent& event) {
    hide_main_on_close(app, event);
    recover_ended_page(app, event);
  });
  builder.context(std::move(context));
  builder.invoke_handler(dispatch_ipc_command);
  builder.setup(setup_app);
  return builder.build();
}

}  // namespace corvane
