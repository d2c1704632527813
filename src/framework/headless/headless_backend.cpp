/*
 * Stands in for a desktop by keeping windows, dialogs and the tray as plain records, and runs
 * queued tasks one at a time on the thread that calls run_loop. Test calls from other threads
 * reach the records through post_to_main, which returns at once, or on_main, which waits for the
 * result. The mutex guards the task queue, the loop flags, the recorded scripts and the opened
 * URLs; window and dialog records have no lock and rely on being touched on the main thread.
 * attach must come before anything that calls back into the host.
 */
#include "framework/headless/headless_backend.hpp"

#include <exception>

namespace corvane::fw {

void HeadlessBackend::attach(BackendHost* host, const AppContext*) { host_ = host; }

int HeadlessBackend::run_loop(std::function<void()> on_ready) {
  {
    // Recorded before on_ready runs, so on_main_thread and loop_running already answer true during
    // setup.
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
  }
  std::exception_ptr setup_failure;
  try {
    on_ready();
  } catch (...) {
    // A setup failure is held back until the loop is marked as ended, so that later posts are
    // refused before the exception reaches the caller.
    setup_failure = std::current_exception();
  }
  while (!setup_failure) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
      // Quit wins over queued work: with three tasks waiting when quit_loop is called, none of
      // them starts. As quit_ is never reset, a quit during on_ready ends the loop before its
      // first task.
      if (quit_) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs with the mutex released, because a task may itself call post_to_main or quit_loop,
    // which take the same non-recursive mutex.
    task();
  }
  std::lock_guard lock(mutex_);
  loop_ended_ = true;
  tasks_.clear();
  if (setup_failure) std::rethrow_exception(setup_failure);
  return exit_code_;
}

void HeadlessBackend::quit_loop(int code) {
  std::lock_guard lock(mutex_);
  quit_ = true;
  exit_code_ = code;
  wake_.notify_all();
}

bool HeadlessBackend::post_to_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // Tasks posted before run_loop are accepted and wait for it; after a quit or the loop's end they
  // are refused, and the caller learns it only from the result.
  if (loop_ended_ || quit_) return false;
  tasks_.push_back(std::move(task));
  wake_.notify_all();
  return true;
}

bool HeadlessBackend::on_main_thread() const {
  std::lock_guard lock(mutex_);
  return main_thread_ == std::this_thread::get_id();
}

bool HeadlessBackend::loop_running() const {
  std::lock_guard lock(mutex_);
  return main_thread_ != std::thread::id() && !loop_ended_ && !quit_;
}

HeadlessWindow* HeadlessBackend::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}
const HeadlessWindow* HeadlessBackend::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

Status HeadlessBackend::create_window(const WindowDefinition& definition) {
  if (windows_.contains(definition.label))
    return fail("a window with the label " + definition.label + " already exists");
  HeadlessWindow window{definition, definition.visible, false, false, std::nullopt, definition.url};
  windows_.emplace(definition.label, std::move(window));
  return {};
}

std::vector<std::string> HeadlessBackend::window_labels() const {
  std::vector<std::string> labels;
  for (auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

bool HeadlessBackend::has_window(const std::string& label) const { return find(label) != nullptr; }

Status HeadlessBackend::show_window(const std::string& label) {
  auto* window = find(label);
  if (!window) return fail("window not found: " + label);
  window->visible = true;
  // The hook is taken out of the map before it runs, so it fires once even if it shows the same
  // window again. It sees the window as already visible.
  if (auto hook = show_hooks_.extract(label)) hook.mapped()();
  return {};
}
Status HeadlessBackend::hide_window(const std::string& label) {
  auto* window = find(label);
  if (!window) return fail("window not found: " + label);
  window->visible = false;
  return {};
}
Status HeadlessBackend::unminimize_window(const std::string& label) {
  auto* window = find(label);
  if (!window) return fail("window not found: " + label);
  window->minimized = false;
  return {};
}
Status HeadlessBackend::focus_window(const std::string& label) {
  auto* window = find(label);
  if (!window) return fail("window not found: " + label);
  // Clearing every record first keeps at most one window focused.
  for (auto& [other, record] : windows_) record.focused = false;
  window->focused = true;
  return {};
}
Status HeadlessBackend::close_window(const std::string& label) {
  if (!find(label)) return fail("window not found: " + label);
  // True from the host means it keeps the window open, which still counts as success here.
  if (host_->on_close_requested(label)) return {};
  // Erased before the host is told, so a lookup from on_window_destroyed no longer finds the
  // label.
  windows_.erase(label);
  host_->on_window_destroyed(label);
  return {};
}
Status HeadlessBackend::set_window_theme(const std::string& label, std::optional<WindowTheme> theme) {
  auto* window = find(label);
  if (!window) return fail("window not found: " + label);
  window->theme = theme;
  return {};
}
bool HeadlessBackend::is_window_visible(const std::string& label) const {
  auto* window = find(label);
  return window && window->visible;
}
Status HeadlessBackend::reload_window(const std::string& label) {
  auto* window = find(label);
  if (!window) return fail("window not found: " + label);
  ++window->reloads;
  return {};
}

void HeadlessBackend::evaluate_script(const std::string& label, const std::string& script) {
  // A script for an unknown window is dropped without an error, as there is no status to return.
  if (!find(label)) return;
  std::lock_guard lock(mutex_);
  scripts_.push_back({label, script});
}

std::future<Result<Json>> HeadlessBackend::invoke(const std::string& label, const std::string& command, Json args,
                                                  bool is_window, bool app_origin) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  InvokeMessage message;
  message.command = command;
  message.args = std::move(args);
  message.webview = {label, is_window, app_origin};
  message.responder = std::make_shared<Responder>(
      [promise](Result<Json> reply) { promise->set_value(std::move(reply)); });
  // If the post is refused or the queue is cleared, the message is destroyed with its task, and
  // the last reference to the Responder answers with a failure, so the future still becomes ready.
  post_to_main([this, message = std::move(message)]() mutable { host_->on_invoke(std::move(message)); });
  return future;
}

void HeadlessBackend::inject_page_load(const std::string& label, PageLoadStage stage, const std::string& url) {
  post_to_main([this, label, stage, url] { host_->on_page_load({label, stage, url}); });
}

void HeadlessBackend::inject_close_request(const std::string& label) {
  post_to_main([this, label] { (void)close_window(label); });
}

void HeadlessBackend::when_shown(const std::string& label, std::function<void()> hook) {
  // A second hook for the same label replaces the first. The window need not exist yet; the hook
  // waits for the next successful show.
  post_to_main([this, label, hook = std::move(hook)] { show_hooks_[label] = hook; });
}

void HeadlessBackend::inject_page_end(const std::string& label, const std::string& cause) {
  post_to_main([this, label, cause] { host_->on_page_ended(label, cause); });
}

void HeadlessBackend::minimize(const std::string& label) {
  post_to_main([this, label] {
    if (auto* window = find(label)) window->minimized = true;
  });
}

std::optional<HeadlessWindow> HeadlessBackend::window(const std::string& label) const {
  auto self = const_cast<HeadlessBackend*>(this);
  // On the main thread the record is read directly: on_main would wait for a task that only this
  // same blocked thread could run.
  if (self->on_main_thread()) {
    auto* window = find(label);
    return window ? std::optional<HeadlessWindow>(*window) : std::nullopt;
  }
  return self->on_main([self, label]() -> std::optional<HeadlessWindow> {
    auto* window = self->find(label);
    return window ? std::optional<HeadlessWindow>(*window) : std::nullopt;
  });
}

std::vector<RecordedScript> HeadlessBackend::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

void HeadlessBackend::show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> on_answer) {
  dialogs_.emplace_back(dialog, std::move(on_answer));
}

void HeadlessBackend::show_file_dialog(const FileDialog& dialog,
                                       std::function<void(std::optional<std::vector<std::string>>)> on_done) {
  file_dialogs_.emplace_back(dialog, std::move(on_done));
}

Status HeadlessBackend::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  opened_urls_.push_back(url);
  return {};
}

Result<std::shared_ptr<void>> HeadlessBackend::create_tray(TrayConfig config) {
  tray_ = std::move(config);
  // The handle is only a non-null placeholder; the configuration lives in tray_, and a later call
  // replaces it.
  return std::shared_ptr<void>(std::make_shared<int>(0));
}

bool HeadlessBackend::tray_shown() const { return tray_.has_value() && tray_host_.load(); }

void HeadlessBackend::set_tray_host(bool registered) { tray_host_.store(registered); }

std::vector<MessageDialog> HeadlessBackend::open_dialogs() const {
  // on_main is not const because it queues a task, hence the cast; the probe only copies the
  // records.
  auto self = const_cast<HeadlessBackend*>(this);
  return self->on_main([self] {
    std::vector<MessageDialog> dialogs;
    for (auto& [dialog, answer] : self->dialogs_) dialogs.push_back(dialog);
    return dialogs;
  });
}

void HeadlessBackend::answer_dialog(size_t index, bool confirmed) {
  // Waits until the callback has finished, and an exception from it reaches the caller through the
  // future. An index past the end does nothing.
  on_main([this, index, confirmed] {
    if (index >= dialogs_.size()) return 0;
    // Moved out and erased before the call, since the callback may open another dialog and
    // reallocate the vector. Later dialogs shift down: after answering index 0 of two, the other
    // becomes index 0.
    auto answer = std::move(dialogs_[index].second);
    dialogs_.erase(dialogs_.begin() + static_cast<long>(index));
    answer(confirmed);
    return 0;
  });
}

std::vector<FileDialog> HeadlessBackend::open_file_dialogs() const {
  auto self = const_cast<HeadlessBackend*>(this);
  return self->on_main([self] {
    std::vector<FileDialog> dialogs;
    for (auto& [dialog, answer] : self->file_dialogs_) dialogs.push_back(dialog);
    return dialogs;
  });
}

void HeadlessBackend::answer_file_dialog(size_t index, std::optional<std::vector<std::string>> paths) {
  on_main([this, index, paths] {
    if (index >= file_dialogs_.size()) return 0;
    // Same order as in answer_dialog: the entry is gone before its callback runs, so the callback
    // may open a new file dialog.
    auto done = std::move(file_dialogs_[index].second);
    file_dialogs_.erase(file_dialogs_.begin() + static_cast<long>(index));
    done(paths);
    return 0;
  });
}

std::vector<std::string> HeadlessBackend::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

std::optional<TrayConfig> HeadlessBackend::tray() const {
  auto self = const_cast<HeadlessBackend*>(this);
  return self->on_main([self] { return self->tray_; });
}

void HeadlessBackend::click_tray() {
  post_to_main([this] {
    // The tray is looked up when the task runs, so one created by an earlier queued task still
    // receives the click.
    if (tray_ && tray_->on_activate) tray_->on_activate();
  });
}

void HeadlessBackend::choose_tray_item(const std::string& id) {
  post_to_main([this, id] {
    if (tray_ && tray_->on_menu_item) tray_->on_menu_item(id);
  });
}

}  // namespace corvane::fw
