#pragma once
// A window whose page process ended (a crash, a kill, too much memory) gets its page back
// by a reload; a second end within a minute of the one before means the page cannot run,
// and the user is told so and offered to quit rather than shown an empty window.
#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "framework/app.hpp"

namespace corvane {

inline constexpr std::chrono::seconds kPageRestartWindow{60};
inline constexpr const char* kPageStoppedTitle = "The page stopped unexpectedly";

// Managed state: when each window's page last ended. Main thread only.
struct PageRestarts {
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::map<std::string, std::chrono::steady_clock::time_point> last_end;
};

// "The page stopped unexpectedly: {cause}." and what the user can do.
std::string page_stopped_text(const std::string& cause);

// The window-event handler's part for PageEnded; other events pass by.
void recover_ended_page(fw::App& app, const fw::WindowEvent& event);

}  // namespace corvane
