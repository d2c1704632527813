#pragma once
// What a windowing backend provides to the portable core. Every call except
// post_to_main and on_main_thread is made on the main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/asset_server.hpp"
#include "framework/events.hpp"
#include "framework/ipc.hpp"
#include "framework/tray.hpp"
#include "framework/window_definition.hpp"
#include "platform/result.hpp"

namespace corvane::fw {

// The core's side, called by the backend on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual void on_invoke(InvokeMessage message) = 0;
  virtual void on_page_load(const PageLoadEvent& event) = 0;
  // True when the close was prevented.
  virtual bool on_close_requested(const std::string& label) = 0;
  virtual void on_window_destroyed(const std::string& label) = 0;
  // A web or mail link a page followed out of the application: opened by the desktop's
  // default handler after the same checks as the page's own shell|open.
  virtual Status open_page_link(const std::string& url) = 0;
  // The process that ran the window's page ended without being asked to.
  virtual void on_page_ended(const std::string& label, const std::string& cause) = 0;
  virtual Result<AssetResponse> on_asset_request(const std::string& path) = 0;
  // A session signal (SIGTERM, SIGINT) asked the application to end.
  virtual void on_session_end() = 0;
};

enum class WindowTheme { Light, Dark };

// A native message dialog of the information kind, with no parent window.
struct MessageDialog {
  enum class Buttons { Ok, YesNo, OkCancel };
  std::string title;
  std::string message;
  Buttons buttons = Buttons::Ok;
  std::string ok_label;      // OkCancel only: the affirmative button's text
  std::string cancel_label;  // OkCancel only: the cancel button's text
};

// The native file and folder picker.
struct FileDialog {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> default_path;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual void attach(BackendHost* host, const AppContext* context) = 0;

  // Runs the event loop on the calling thread (the main thread from then on); `on_ready`
  // runs first inside the loop. Returns the code given to quit_loop.
  virtual int run_loop(std::function<void()> on_ready) = 0;
  virtual void quit_loop(int code) = 0;
  // Queues `task` onto the main thread; false once the loop has ended.
  virtual bool post_to_main(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;

  virtual Status create_window(const WindowDefinition& definition) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual Status show_window(const std::string& label) = 0;
  virtual Status hide_window(const std::string& label) = 0;
  virtual Status unminimize_window(const std::string& label) = 0;
  virtual Status focus_window(const std::string& label) = 0;
  // Asks the window to close: the close request goes through the host first.
  virtual Status close_window(const std::string& label) = 0;
  virtual Status set_window_theme(const std::string& label, std::optional<WindowTheme> theme) = 0;
  virtual bool is_window_visible(const std::string& label) const = 0;
  // Loads the window's page again (in a new process when its own has ended).
  virtual Status reload_window(const std::string& label) = 0;

  // Runs script in the main frame of the webview, if it shows an application page.
  virtual void evaluate_script(const std::string& label, const std::string& script) = 0;

  // Shows the dialog and returns at once; `on_answer` gets true for the affirmative
  // button (OK, Yes) and false for the other or a dismissed dialog.
  virtual void show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> on_answer) = 0;
  // `on_done` gets the chosen paths, or nothing when the picker was cancelled.
  virtual void show_file_dialog(const FileDialog& dialog,
                                std::function<void(std::optional<std::vector<std::string>>)> on_done) = 0;
  // Opens a URL with the system's default handler.
  virtual Status open_url(const std::string& url) = 0;
  // The tray lives as long as the returned handle.
  virtual Result<std::shared_ptr<void>> create_tray(TrayConfig config) = 0;
  // True when a tray of this application is on screen now: one exists and a tray host
  // shows it. Asked afresh each time, so a host that comes or goes later is followed.
  virtual bool tray_shown() const = 0;
};

}  // namespace corvane::fw
