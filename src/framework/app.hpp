#pragma once
// The application handle and its builder.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_context.hpp"
#include "framework/backend.hpp"
#include "framework/events.hpp"
#include "framework/ipc.hpp"
#include "framework/managed_state.hpp"
#include "framework/single_instance.hpp"
#include "platform/result.hpp"

namespace corvane::fw {

class AppCore;
class App;

using InvokeHandler = std::function<bool(App&, InvokeMessage&)>;
using PageLoadHandler = std::function<void(App&, const PageLoadEvent&)>;
using WindowEventHandler = std::function<void(App&, const WindowEvent&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;
using SetupHook = std::function<Status(App&)>;
using EventListener = std::function<void(const Json& payload)>;
// Called with the second launch's argv[1], when it had one.
using SecondInstanceHandler = std::function<void(App&, std::optional<std::string> argument)>;

// A copyable handle; every copy refers to the same application.
class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const AppContext& context() const;
  const PackageInfo& package() const { return context().package; }

  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return state().manage<T>(std::move(value));
  }
  template <typename T>
  T* try_state() const {
    return state().try_get<T>();
  }

  // Events to every webview that listens and to in-process listeners.
  void emit(const std::string& event, const Json& payload);
  void emit_to(const std::string& label, const std::string& event, const Json& payload);
  int listen(const std::string& event, EventListener listener);
  void unlisten(int id);

  // Runs `task` on the main thread (queued, never inline).
  bool run_on_main(std::function<void()> task);
  // Runs `task` on the main thread and waits for it; inline when already there.
  void run_on_main_and_wait(const std::function<void()>& task);
  bool on_main_thread() const;

  // Exit requests run the run-event handler's exit-requested case on the main thread,
  // then the exit event, then the loop ends with `code`.
  void request_exit(int code);

  Status create_window(const WindowDefinition& definition);
  bool has_window(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  Status show_window(const std::string& label);
  Status hide_window(const std::string& label);
  Status unminimize_window(const std::string& label);
  Status focus_window(const std::string& label);
  Status close_window(const std::string& label);
  Status set_window_theme(const std::string& label, std::optional<WindowTheme> theme);
  bool is_window_visible(const std::string& label) const;
  Status reload_window(const std::string& label);

  // Dialogs. `ask` blocks the calling thread, which must not be the main thread, while the
  // main loop shows the dialog; true for the affirmative button.
  bool ask(const MessageDialog& dialog);
  void show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> on_answer);
  void show_file_dialog(const FileDialog& dialog, std::function<void(std::optional<std::vector<std::string>>)> on_done);
  Status open_url(const std::string& url);
  // The tray lives until the application ends.
  Status create_tray(TrayConfig config);
  // Whether the tray is on screen now (a tray host shows it). Main thread only.
  bool tray_shown() const;

  // The program's own command-line arguments, the program path first.
  const std::vector<std::string>& args() const;
  // The folder the installation's resources are in: the executable's folder unless the
  // builder named another one.
  std::optional<std::filesystem::path> resource_folder() const;

  Backend& backend() const;
  AppCore& core() const { return *core_; }

 private:
  ManagedState& state() const;
  std::shared_ptr<AppCore> core_;
};

class AppBuilder {
 public:
  using BackendFactory = std::function<std::unique_ptr<Backend>()>;
  explicit AppBuilder(BackendFactory backend_factory);
  ~AppBuilder();

  AppBuilder& args(std::vector<std::string> argv);
  AppBuilder& resource_folder(std::filesystem::path folder);
  AppBuilder& on_page_load(PageLoadHandler handler);
  // Registered first: in a second process it hands the arguments over and ends the process.
  AppBuilder& single_instance(std::string identifier, SecondInstanceHandler handler);
  // This process replaces the instance `pid`, which may still be ending: the claim waits
  // for that instance's lock instead of handing the launch over to it.
  AppBuilder& replacing_instance(std::uint32_t pid, std::chrono::milliseconds wait = std::chrono::seconds(60));
  AppBuilder& plugin(std::string name);
  template <typename T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    pending_state_.push_back([value](ManagedState& s) { s.manage<T>(value); });
    return *this;
  }
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& context(std::shared_ptr<const AppContext> context);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& setup(SetupHook hook);

  Result<App> build();

 private:
  BackendFactory backend_factory_;
  std::vector<std::function<void(ManagedState&)>> pending_state_;
  std::shared_ptr<AppCore> core_;
  std::optional<std::pair<std::string, SecondInstanceHandler>> single_instance_;
  std::optional<Predecessor> predecessor_;
};

// Runs the event loop; returns the exit code. The setup hook runs inside the loop; its
// error is fatal (thrown as std::runtime_error on the main thread).
int run_app(App& app, RunEventHandler handler);

}  // namespace corvane::fw
