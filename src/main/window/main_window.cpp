#include "main/window/main_window.hpp"

#include <thread>

#include "main/shared/shell_flags.hpp"
#include "platform/fatal_error.hpp"

namespace corvane {

void reveal_main_window(fw::App& app) {
  main_revealed().store(true);
  // One step of the main thread, whichever thread asks: a close handled between the show and
  // the focus would be undone by the focus, which shows a hidden window again.
  app.run_on_main_and_wait([&app] {
    if (!app.has_window(kMainWindowLabel)) return;
    (void)app.show_window(kMainWindowLabel);
    (void)app.unminimize_window(kMainWindowLabel);
    (void)app.focus_window(kMainWindowLabel);
  });
}

void reveal_main_on_page_load(fw::App& app, const fw::PageLoadEvent& event) {
  if (event.webview_label != kMainWindowLabel || event.stage != fw::PageLoadStage::Finished) return;
  if (!main_revealed().exchange(true)) reveal_main_window(app);
}

void reveal_main_fallback(fw::App app, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  if (!main_revealed().exchange(true)) reveal_main_window(app);
}

Status create_main_window(fw::App& app) {
  const auto& windows = app.context().windows;
  if (windows.empty()) fatal("the application configuration is expected to declare the main window");
  fw::WindowDefinition definition = windows.front();
  definition.visible = false;
  return app.create_window(definition);
}

void choose_reveal_mode(fw::App& app) {
  for (const auto& arg : app.args()) {
    if (arg == "--minimized") {
      main_revealed().store(true);
      return;
    }
  }
  GuardedThread("reveal-fallback", [app] { reveal_main_fallback(app); }).detach();
}

}  // namespace corvane
