#pragma once
#include <functional>

#include "framework/app.hpp"

namespace corvane {

// What the backend thread runs; the application registers run_backend_startup. Tests of
// the desktop side register something smaller.
struct BackendBody {
  std::function<void(fw::App&)> run;
};

// Starts the thread that brings the services up; failing to start it is fatal.
void start_backend_thread(fw::App& app);

}  // namespace corvane
