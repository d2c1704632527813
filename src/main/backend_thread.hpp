#pragma once
#include "framework/app.hpp"

namespace corvane {

// Starts the thread that brings the services up; failing to start it is fatal.
void start_backend_thread(fw::App& app);

}  // namespace corvane
