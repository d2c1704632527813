/*
 * Handles the end of a window's page process by either reloading the page or asking the user what
 * to do. The choice rests on the time of the previous end, kept per window label in the managed
 * PageRestarts, so windows are judged separately. Whichever way it goes, the end is logged before
 * the app acts on it.
 */
#include "main/window/page_recovery.hpp"

#include <iostream>

#include "main/log/desktop_log.hpp"
#include "main/shared/shell_flags.hpp"

namespace corvane {

std::string page_stopped_text(const std::string& cause) {
  return std::string(kPageStoppedTitle) + ": " + cause +
         ". It had been loaded again less than a minute before, after stopping the same way. Quit Corvane and "
         "start it again, or try loading the page once more.";
}

void recover_ended_page(fw::App& app, const fw::WindowEvent& event) {
  // A page that ends while the program quits is not brought back.
  if (event.kind != fw::WindowEvent::Kind::PageEnded || shutting_down().load()) return;
  auto* restarts = app.try_state<PageRestarts>();
  // Without managed PageRestarts nothing is remembered, so each end counts as a first one and
  // reloads.
  const auto now = restarts ? restarts->now() : std::chrono::steady_clock::now();
  bool again = false;
  if (restarts) {
    auto last = restarts->last_end.find(event.label);
    // Must be read before the next line overwrites the time. The bound is strict: an end 59 s
    // after the last asks the user, one at exactly 60 s reloads.
    again = last != restarts->last_end.end() && now - last->second < kPageRestartWindow;
    restarts->last_end[event.label] = now;
  }
  const std::string line = "window " + event.label + ": the page stopped (" + event.cause + ")";
  if (!again) {
    append_desktop_log(line + "; loading it again");
    std::cerr << "[corvane] " << line << "; loading it again" << std::endl;
    if (auto reloaded = app.reload_window(event.label); !reloaded) {
      std::cerr << "[corvane] could not load the page of window " << event.label << " again: " << reloaded.error()
                << std::endl;
    }
    return;
  }
  append_desktop_log(line + " again within a minute; asking to quit");
  std::cerr << "[corvane] " << line << " again within a minute" << std::endl;
  app.show_message_dialog({kPageStoppedTitle, page_stopped_text(event.cause), fw::MessageDialog::Buttons::OkCancel,
                           "Quit Corvane", "Load the page again"},
                          [app, label = event.label](bool quit) mutable {
                            // The callback owns copies of the app handle and label, so it does not
                            // rely on this call's references when the answer comes.
                            if (quit) {
                              app.request_exit(1);
                              return;
                            }
                            (void)app.reload_window(label);
                          });
}

}  // namespace corvane
