#pragma once
#include "framework/app.hpp"

namespace corvane {

void handle_run_event(fw::App& app, const fw::RunEvent& event);
// Closing "main" hides it, and quits when no tray is on screen; every other window closes.
void hide_main_on_close(fw::App& app, const fw::WindowEvent& event);

// The exit path: runs on the main thread for every exit request, never prevents the exit.
void run_exit_path(fw::App& app);

}  // namespace corvane
