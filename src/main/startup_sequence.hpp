#pragma once
#include "framework/app.hpp"

namespace corvane {

// The backend thread's body: from nothing running to "Ready".
void run_backend_startup(fw::App& app);

}  // namespace corvane
