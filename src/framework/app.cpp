/*
 * Turns calls on an application handle into work on the backend's main thread, and builds that
 * application. Window calls may come from other threads: they are posted to the main thread and
 * block until the task has run. Building claims the single instance, creates the backend and
 * attaches the shared core to it, in that order. Running the loop comes last and calls the setup
 * hook from inside it. Events reach in-process listeners on the calling thread, and pages through
 * the main thread.
 */
#include "framework/app.hpp"

#include <unistd.h>

#include <condition_variable>
#include <future>
#include <iostream>
#include <cstdlib>
#include <stdexcept>

#include "framework/app_core.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_end.hpp"

namespace corvane::fw {

// ---- App ----

const AppContext& App::context() const { return *core_->context; }
ManagedState& App::state() const { return core_->state; }
Backend& App::backend() const { return *core_->backend; }
const std::vector<std::string>& App::args() const { return core_->args; }

// The folder given to the builder wins. The fallback is written with its namespace because the
// bare name would find this method again.
std::optional<std::filesystem::path> App::resource_folder() const {
  if (core_->resource_folder) return core_->resource_folder;
  return corvane::resource_folder();
}

// In-process listeners have all returned before the delivery to the pages is queued, so a slow
// listener delays the pages.
void App::emit(const std::string& event, const Json& payload) {
  core_->call_in_process_listeners(event, payload);
  core_->deliver_to_webviews(std::nullopt, event, payload);
}

// Reaches the pages of one webview only; in-process listeners do not hear it.
void App::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  core_->deliver_to_webviews(label, event, payload);
}

// Ids count up from 1 and are not reused after an unlisten, so an old id cannot remove a newer
// listener.
int App::listen(const std::string& event, EventListener listener) {
  std::lock_guard lock(core_->listeners_mutex);
  const int id = core_->next_listener_id++;
  core_->in_process_listeners.emplace(id, std::make_pair(event, std::move(listener)));
  return id;
}

// An unknown id is ignored. An emit that has already copied its listeners can still call this one
// once more.
void App::unlisten(int id) {
  std::lock_guard lock(core_->listeners_mutex);
  core_->in_process_listeners.erase(id);
}

bool App::run_on_main(std::function<void()> task) { return core_->backend->post_to_main(std::move(task)); }

bool App::on_main_thread() const { return core_->backend->on_main_thread(); }

// Running inline on the main thread is required: waiting there for a queued task would block the
// very thread that has to run it.
void App::run_on_main_and_wait(const std::function<void()>& task) {
  if (on_main_thread()) {
    task();
    return;
  }
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  // Capturing by reference works because this frame stays in place until the task has set the
  // flag.
  const bool queued = run_on_main([&] {
    task();
    // The notification is sent with the lock held. The waiter therefore cannot return and destroy
    // the mutex and the condition variable, which live on its stack, while the task still uses
    // them.
    std::lock_guard lock(mutex);
    done = true;
    done_signal.notify_all();
  });
  if (!queued) return;
  std::unique_lock lock(mutex);
  // The predicate covers both a task that finished before the wait began and a spurious wakeup.
  done_signal.wait(lock, [&] { return done; });
}

void App::request_exit(int code) {
  // The queued task holds its own reference to the core, so the core outlives this handle if need
  // be.
  auto core = core_;
  if (!core_->backend->post_to_main([core, code] { core->handle_exit_request(code); })) {
    // The loop is gone: nothing can deliver the request any more.
    end_process(code);
  }
}

// An empty label is refused without an event. After that, each outcome is also announced: success
// with the created event, a duplicate label or a backend failure with the error event.
Status App::create_window(const WindowDefinition& definition) {
  if (definition.label.empty()) return fail("a window needs a label");
  Status result;
  if (has_window(definition.label)) {
    result = fail("a window with the label " + definition.label + " already exists");
  } else {
    run_on_main_and_wait([&] { result = core_->backend->create_window(definition); });
  }
  if (result) emit(kWindowCreatedEvent, Json{{"label", definition.label}});
  else emit(kWindowErrorEvent, Json{{"label", definition.label}, {"error", result.error()}});
  return result;
}

namespace {
// Carries the status of a main-thread operation back to the calling thread. The callers' lambdas
// capture their arguments by reference, which holds because this call waits.
template <typename F>
Status on_main(App& app, F&& operation) {
  Status result;
  app.run_on_main_and_wait([&] { result = operation(); });
  return result;
}
}  // namespace

// The cast is needed because the waiting call is not const; the query itself only reads from the
// backend.
bool App::has_window(const std::string& label) const {
  bool found = false;
  const_cast<App*>(this)->run_on_main_and_wait([&] { found = core_->backend->has_window(label); });
  return found;
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> labels;
  const_cast<App*>(this)->run_on_main_and_wait([&] { labels = core_->backend->window_labels(); });
  return labels;
}

bool App::is_window_visible(const std::string& label) const {
  bool visible = false;
  const_cast<App*>(this)->run_on_main_and_wait([&] { visible = core_->backend->is_window_visible(label); });
  return visible;
}

Status App::show_window(const std::string& label) {
  return on_main(*this, [&] { return core_->backend->show_window(label); });
}
Status App::hide_window(const std::string& label) {
  return on_main(*this, [&] { return core_->backend->hide_window(label); });
}
Status App::unminimize_window(const std::string& label) {
  return on_main(*this, [&] { return core_->backend->unminimize_window(label); });
}
Status App::focus_window(const std::string& label) {
  return on_main(*this, [&] { return core_->backend->focus_window(label); });
}
Status App::close_window(const std::string& label) {
  return on_main(*this, [&] { return core_->backend->close_window(label); });
}
Status App::reload_window(const std::string& label) {
  return on_main(*this, [&] { return core_->backend->reload_window(label); });
}
Status App::set_window_theme(const std::string& label, std::optional<WindowTheme> theme) {
  return on_main(*this, [&] { return core_->backend->set_window_theme(label, theme); });
}

bool App::ask(const MessageDialog& dialog) {
  // The main loop has to show the dialog and deliver the answer, so blocking it here would wait
  // forever.
  if (on_main_thread()) throw std::logic_error("a blocking dialog cannot be asked on the main thread");
  // Shared because a promise can only be moved, while the callbacks are stored in std::function,
  // which needs copyable callables.
  auto answer = std::make_shared<std::promise<bool>>();
  auto result = answer->get_future();
  auto core = core_;
  // The dialog is captured by value, as the task may run later. If it cannot be queued, the answer
  // counts as no.
  if (!run_on_main([core, dialog, answer] {
        core->backend->show_message_dialog(dialog, [answer](bool confirmed) { answer->set_value(confirmed); });
      })) {
    return false;
  }
  return result.get();
}

// Does not wait: on the main thread the backend is called directly, elsewhere the call is queued
// with copies of what it needs.
void App::show_message_dialog(const MessageDialog& dialog, std::function<void(bool)> on_answer) {
  auto core = core_;
  if (on_main_thread()) return core->backend->show_message_dialog(dialog, std::move(on_answer));
  run_on_main(
      [core, dialog, on_answer = std::move(on_answer)] { core->backend->show_message_dialog(dialog, on_answer); });
}

void App::show_file_dialog(const FileDialog& dialog,
                           std::function<void(std::optional<std::vector<std::string>>)> on_done) {
  auto core = core_;
  if (on_main_thread()) return core->backend->show_file_dialog(dialog, std::move(on_done));
  run_on_main([core, dialog, on_done = std::move(on_done)] { core->backend->show_file_dialog(dialog, on_done); });
}

Status App::open_url(const std::string& url) {
  return on_main(*this, [&] { return core_->backend->open_url(url); });
}

Status App::create_tray(TrayConfig config) {
  Status result;
  // The config can be moved out of the parameter because the task runs at most once and before
  // this method returns. The core keeps the tray, which gives it the application's lifetime.
  run_on_main_and_wait([&] {
    auto tray = core_->backend->create_tray(std::move(config));
    if (!tray) result = fail(tray.error());
    else core_->trays.push_back(std::move(*tray));
  });
  return result;
}

bool App::tray_shown() const { return core_->backend->tray_shown(); }

// ---- AppBuilder ----

AppBuilder::AppBuilder(BackendFactory backend_factory)
    : backend_factory_(std::move(backend_factory)), core_(std::make_shared<AppCore>()) {}
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::args(std::vector<std::string> argv) {
  core_->args = std::move(argv);
  return *this;
}
AppBuilder& AppBuilder::resource_folder(std::filesystem::path folder) {
  core_->resource_folder = std::move(folder);
  return *this;
}
AppBuilder& AppBuilder::on_page_load(PageLoadHandler handler) {
  core_->page_load_handler = std::move(handler);
  return *this;
}
// Only records the request; the claim is made when the application is built. A second call
// replaces the identifier and the handler.
AppBuilder& AppBuilder::single_instance(std::string identifier, SecondInstanceHandler handler) {
  single_instance_.emplace(std::move(identifier), std::move(handler));
  core_->plugins.insert("single-instance");
  return *this;
}
// Has an effect only together with a single-instance registration, since the claim is what
// receives it.
AppBuilder& AppBuilder::replacing_instance(std::uint32_t pid, std::chrono::milliseconds wait) {
  predecessor_ = Predecessor{pid, wait};
  return *this;
}
AppBuilder& AppBuilder::plugin(std::string name) {
  core_->plugins.insert(std::move(name));
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  core_->window_event_handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::context(std::shared_ptr<const AppContext> context) {
  core_->context = std::move(context);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  core_->invoke_handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  core_->setup_hook = std::move(hook);
  return *this;
}

Result<App> AppBuilder::build() {
  if (!core_->context) return fail("no application context");
  // The claim precedes the backend, so a second launch ends without creating one: with code 0
  // after handing over its arguments, with code 1 when refused.
  if (single_instance_) {
    auto claim = claim_single_instance(single_instance_folder(single_instance_->first),
                                       core_->context->package.product_name, second_launch_of(core_->args),
                                       predecessor_);
    if (!claim) return fail("single-instance check failed", claim.error());
    if (claim->handed_over) std::exit(0);
    if (claim->refused) {
      std::cerr << log_prefix(core_->context->package) << *claim->refused << std::endl;
      std::exit(1);
    }
    core_->single_instance = std::move(claim->guard);
  }
  core_->backend = backend_factory_();
  if (!core_->backend) return fail("no windowing backend");
  // Managed state is filled before the backend gets to know the core, so callbacks from the
  // backend find it in place.
  for (auto& add : pending_state_) add(core_->state);
  // The backend gets plain pointers. The core owns both the backend and the context, and a shared
  // pointer back to the core would keep it alive forever.
  core_->backend->attach(core_.get(), core_->context.get());
  App app = core_->handle();
  if (core_->single_instance) {
    // The core owns the guard that stores this callback, so a strong reference would be a cycle. A
    // launch that arrives after the core is gone is dropped.
    std::weak_ptr<AppCore> weak = core_;
    auto handler = single_instance_->second;
    core_->single_instance->listen(
        [weak, handler](SecondLaunch launch) {
          auto core = weak.lock();
          if (!core) return;
          // The handler runs on the main thread, whichever thread the message arrived on. The task
          // is mutable so that the argument can be moved out.
          core->backend->post_to_main([core, handler, launch = std::move(launch)]() mutable {
            App handle = core->handle();
            handler(handle, std::move(launch.argument));
          });
        },
        [prefix = log_prefix(core_->context->package)](const std::string& error) {
          std::cerr << prefix << "ignored a malformed second-launch message: " << error << '\n';
        });
  }
  return app;
}

int run_app(App& app, RunEventHandler handler) {
  AppCore& core = app.core();
  // Set before the loop starts, so that an exit request handled by the loop already finds the
  // handler.
  core.run_event_handler = std::move(handler);
  return core.backend->run_loop([&core] {
    if (!core.setup_hook) return;
    App handle = core.handle();
    // A status cannot leave the loop's start callback, so the error becomes an exception.
    if (auto ok = core.setup_hook(handle); !ok) {
      throw std::runtime_error("the setup hook failed: " + ok.error());
    }
  });
}

}  // namespace corvane::fw
