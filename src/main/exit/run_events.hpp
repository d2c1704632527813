#pragma once
#include <optional>
#include <string>

#include "framework/app.hpp"

namespace corvane {

// "Some(n)" or "None", as the exit log line writes the code.
std::string describe_exit_code(std::optional<int> code);

void handle_run_event(fw::App& app, const fw::RunEvent& event);
// Closing "main" hides it, and quits when no tray is on screen; every other window closes.
void hide_main_on_close(fw::App& app, const fw::WindowEvent& event);

// The exit path: runs on the main thread for every exit request, never prevents the exit.
void run_exit_path(fw::App& app);

}  // namespace corvane
