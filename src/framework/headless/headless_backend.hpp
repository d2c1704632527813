#pragma once
// A backend with no display, for in-process tests: windows and webviews are records,
// scripts sent to pages and events are recorded, page loads and IPC calls are injected.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "framework/backend.hpp"

namespace corvane::fw {

struct HeadlessWindow {
  WindowDefinition definition;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  std::optional<WindowTheme> theme;
  std::string url;
  int reloads = 0;
};

struct RecordedScript {
  std::string label;
  std::string script;
};

class HeadlessBackend final : public Backend {
 public:
  void attach(BackendHost* host, const AppContext* context) override;
  int run_loop(std::function<void()> on_ready) override;
  void quit_loop(int code) override;
  bool post_to_main(std::function<void()> task) override;
  bool on_main_thread() const override;

  Status create_window(const WindowDefinition& definition) override;
  std::vector<std::string> window_labels() const override;
  bool has_window(const std::string& label) const override;
  Status show_window(const std::string& label) override;
  Status hide_window(const std::string& label) override;
  Status unminimize_window(const std::string& label) override;
  Status focus_window(const std::string& label) override;
  Status close_window(const std::string& label) override;
  Status set_window_theme(const std::string& label, std::optional<WindowTheme> theme) override;
  bool is_window_visible(const std::string& label) const override;
  Status reload_window(const std::string& label) override;
  void evaluate_script(const std::string& label, const std::string& script) override;
  void show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> on_answer) override;
  void show_file_dialog(const FileDialog& dialog,
                        std::function<void(std::optional<std::vector<std::string>>)> on_done) override;
  Status open_url(const std::string& url) override;
  Result<std::shared_ptr<void>> create_tray(TrayConfig config) override;
  bool tray_shown() const override;

  // ---- test side (any thread) ----
  std::future<Result<Json>> invoke(const std::string& label, const std::string& command, Json args = Json::object(),
                                   bool is_window = true, bool app_origin = true);
  void inject_page_load(const std::string& label, PageLoadStage stage, const std::string& url = "");
  void inject_close_request(const std::string& label);
  // Runs `hook` on the main thread within the next show of `label`, as a desktop event that
  // arrives just as the window maps.
  void when_shown(const std::string& label, std::function<void()> hook);
  void inject_page_end(const std::string& label, const std::string& cause);
  void minimize(const std::string& label);
  std::optional<HeadlessWindow> window(const std::string& label) const;
  std::vector<RecordedScript> scripts() const;
  // Runs `probe` on the main thread and returns its result.
  template <typename F>
  auto on_main(F&& probe) -> decltype(probe()) {
    std::packaged_task<decltype(probe())()> task(std::forward<F>(probe));
    auto result = task.get_future();
    if (!post_to_main([&task] { task(); })) throw std::runtime_error("the event loop is not running");
    return result.get();
  }
  bool loop_running() const;

  // Dialogs shown and not yet answered, oldest first.
  std::vector<MessageDialog> open_dialogs() const;
  void answer_dialog(size_t index, bool confirmed);
  std::vector<FileDialog> open_file_dialogs() const;
  void answer_file_dialog(size_t index, std::optional<std::vector<std::string>> paths);
  std::vector<std::string> opened_urls() const;
  std::optional<TrayConfig> tray() const;
  void click_tray();
  void choose_tray_item(const std::string& id);
  // Whether a tray host is there to show the tray (there is one unless a test says not).
  void set_tray_host(bool registered);

 private:
  HeadlessWindow* find(const std::string& label);
  const HeadlessWindow* find(const std::string& label) const;

  BackendHost* host_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool loop_ended_ = false;
  bool quit_ = false;
  int exit_code_ = 0;
  std::thread::id main_thread_;
  // Main thread only.
  std::map<std::string, HeadlessWindow> windows_;
  std::vector<RecordedScript> scripts_;
  std::vector<std::pair<MessageDialog, std::function<void(bool)>>> dialogs_;
  std::vector<std::pair<FileDialog, std::function<void(std::optional<std::vector<std::string>>)>>> file_dialogs_;
  std::vector<std::string> opened_urls_;
  std::optional<TrayConfig> tray_;
  std::map<std::string, std::function<void()>> show_hooks_;
  std::atomic<bool> tray_host_{true};
};

}  // namespace corvane::fw
