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
  virtual Result<AssetResponse> on_asset_request(const std::string& path) = 0;
  // A session signal (SIGTERM, SIGINT) asked the application to end.
  virtual void on_session_end() = 0;
};

enum class WindowTheme { Light, Dark };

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

  // Runs script in the main frame of the webview, if it shows an application page.
  virtual void evaluate_script(const std::string& label, const std::string& script) = 0;
};

}  // namespace corvane::fw
