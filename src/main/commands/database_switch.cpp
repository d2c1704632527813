#include "main/commands/database_switch.hpp"

#include <unistd.h>

#include <iostream>
#include <thread>

#include "lumvale_paths/endpoint_records.hpp"
#include "main/services/api_config.hpp"
#include "main/engine/engine_port.hpp"
#include "main/engine/engine_supervisor.hpp"
#include "main/services/service_watch.hpp"
#include "main/services/sidecars.hpp"
#include "main/services/local_api_client.hpp"
#include "main/shared/wait_limit.hpp"
#include "main/data/relaunch_progress.hpp"
#include "main/data/relaunch_wait.hpp"
#include "platform/env.hpp"
#include "platform/fatal_error.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_end.hpp"
#include "platform/process_start.hpp"

namespace corvane {

void wait_for_engine_port_free(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (probe_loopback_port(pellwick_engine_port())) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::cerr << "[corvane] the Pellwick port is still in use after " << describe_wait_limit(limit)
                << "; restarting anyway" << std::endl;
      return;
    }
    std::this_thread::sleep_for(kEnginePortPollInterval);
  }
}

namespace {

// The program with no arguments and our environment plus the wait variable. It stays in
// this shell's process group and session, with its standard streams, and outlives it.
Status start_replacement(const std::filesystem::path& program) {
  ChildCommand command = make_child_command(program.string());
  command.set_env(kRelaunchWaitVariable, std::to_string(::getpid()));
  command.stdio = ChildStdio::Inherited;
  command.own_process_group = false;
  command.ends_with_shell = false;
  if (auto started = start_child(command); !started) return fail(started.error());
  return {};
}

}  // namespace

void relaunch_after_database_switch(fw::App app, std::filesystem::path program) {
  remove_endpoint_record("corvane");
  (void)stop_pellwick_engine(app);
  drain_and_quit(app, false);
  stop_provider_services(app);
  service_watch(app).stop_reporting();  // the replacement starts its own; these ends are no news
  if (auto* services = app.try_state<SidecarHandle>()) kill_all_sidecars(*services);
  wait_for_engine_port_free();
  if (auto started = start_replacement(program); started) {
    end_process(0);
  } else {
    std::cerr << "[corvane] could not start the replacement after the database switch: " << started.error()
              << std::endl;
    // An exit requested meanwhile is waiting for us, and everything its path does is done.
    if (relaunch_failed()) end_process(1);
    app.request_exit(1);
  }
  // The exit request ends the process from the main thread.
  while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

void switch_database_command(fw::App& app, fw::InvokeMessage& message) {
  auto program = current_executable();
  if (!program) {
    return message.responder->reject("could not find the app to restart: " + program.error());
  }
  // A second switch while the first restarts the app joins it rather than start another.
  if (begin_relaunch()) {
    try {
      GuardedThread(
          "relaunch", [app, path = *program] { relaunch_after_database_switch(app, path); }, 2 * 1024 * 1024)
          .detach();
    } catch (...) {
      (void)relaunch_failed();  // no relaunch runs, so no exit may wait for one
      throw;
    }
  }
  message.responder->resolve(nullptr);
}

}  // namespace corvane
