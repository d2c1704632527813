#pragma once
// The main window: created hidden, revealed once the page has loaded or after 5 s, never
// on its own under --minimized.
#include <chrono>

#include "framework/app.hpp"

namespace corvane {

inline constexpr const char* kMainWindowLabel = "main";

// Shows, unminimizes and focuses "main"; every failure is ignored.
void reveal_main_window(fw::App& app);
void reveal_main_on_page_load(fw::App& app, const fw::PageLoadEvent& event);
void reveal_main_fallback(fw::App app, std::chrono::milliseconds delay = std::chrono::seconds(5));

// The first window definition of the manifest, created hidden.
Status create_main_window(fw::App& app);
// --minimized marks the window as revealed; otherwise the fallback thread starts.
void choose_reveal_mode(fw::App& app);

}  // namespace corvane
