/*
 * Returns at once without touching the app it is given.
 */
#include "main/startup_sequence.hpp"

namespace corvane {

void run_backend_startup(fw::App&) {}

}  // namespace corvane
