#include "main/exit/run_events.hpp"

#include "main/log/desktop_log.hpp"
#include "main/engine/engine_supervisor.hpp"
#include "main/window/main_window.hpp"
#include "main/data/relaunch_progress.hpp"
#include "main/shared/shell_flags.hpp"
#include "main/window/tray_menu.hpp"
#include "lumvale_paths/endpoint_records.hpp"
#include "main/services/exit_code_text.hpp"
#include "main/services/local_api_client.hpp"
#include "platform/credential_store.hpp"

namespace corvane {

namespace {
bool read_cancel_flag(fw::App& app) {
  auto* cancel = app.try_state<CancelOnQuit>();
  if (!cancel) return false;
  std::lock_guard lock(cancel->mutex);
  return cancel->cancel;
}
}  // namespace

void run_exit_path(fw::App& app) {
  shutting_down().exchange(true);
  // An unlock prompt may wait for a person for ever: its call is dismissed, not waited for.
  end_credential_store_calls();
  // A database-switch relaunch under way ends the process itself; quitting under it
  // would lose the switch.
  wait_for_relaunch();
  remove_endpoint_record("corvane");
  // A UI server that answered nothing in the whole drain would only make the stop wait out
  // its time-out as well; one deadline is all a silent service may cost the quit.
  if (drain_and_quit(app, read_cancel_flag(app)).answered) stop_provider_services(app);
  stop_all_sidecars(app);
}

void handle_run_event(fw::App& app, const fw::RunEvent& event) {
  if (auto* exit_requested = std::get_if<fw::ExitRequested>(&event)) {
    append_desktop_log("ExitRequested code=" + describe_exit_code(exit_requested->code));
    run_exit_path(app);
  } else if (std::holds_alternative<fw::Exited>(event)) {
    append_desktop_log("Exit");
  } else if (auto* destroyed = std::get_if<fw::WindowDestroyed>(&event)) {
    append_desktop_log("window " + destroyed->label + " destroyed");
  }
}

void hide_main_on_close(fw::App& app, const fw::WindowEvent& event) {
  if (event.kind != fw::WindowEvent::Kind::CloseRequested || event.label != kMainWindowLabel) return;
  (void)app.hide_window(event.label);
  event.prevent_close();
  // Hidden with no tray on screen, the program would have no way back and no way to quit:
  // closing then quits, as the tray's drain item does.
  if (!app.tray_shown()) app.request_exit(0);
}

}  // namespace corvane
