/*
 * Records three spawn phases in a fixed order and returns one fixed message; no process is started
 * or stopped.
 */
#include "main/startup_sequence.hpp"

namespace corvane {

std::vector<std::string> start_service_children(fw::App&, const StartupValues&, StartupTimings& timings) {
  for (const char* name : {"spawn-controller", "spawn-ui-server", "spawn-runner"}) record_phase(timings, name);
  return {"controller: not built yet"};
}

void stop_all_sidecars(fw::App&) {}

}  // namespace corvane
