#pragma once
// The relaunch after a database switch, once started, completes or reports: an exit
// requested meanwhile waits for it instead of ending the process under it.
namespace corvane {

// False when a relaunch is already under way (one per process).
bool begin_relaunch();

// The relaunch could not start the replacement. True when an exit request is waiting for
// it: the relaunch then ends the process itself.
bool relaunch_failed();

// Called by the exit path: returns at once when no relaunch runs; otherwise waits for it,
// and the relaunch ends the process, with 0 once its replacement started, else with 1.
void wait_for_relaunch();

}  // namespace corvane
