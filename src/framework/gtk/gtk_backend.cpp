/*
 * Runs the application's windows on GTK 3 and WebKitGTK: each window holds one web view, and all
 * views share one web context. attach must come first, since it sets the host and context and
 * registers the page scheme; run_loop then runs the main loop until quit_loop. Signals reach free
 * functions that cast their user data back to the backend or a WindowRecord and call a handler,
 * which asks the BackendHost for decisions. A page's call arrives as a script message, is checked,
 * goes to the host, and its answer returns on the main thread. Windows live in one map by label
 * until GTK destroys them.
 */
#include "framework/gtk/gtk_backend.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "framework/bridge_message.hpp"
#include "framework/download_target.hpp"
#include "framework/gtk/bridge_script.hpp"
#include "framework/gtk/software_gl.hpp"
#include "framework/gtk/top_frame_guard.hpp"
#include "framework/gtk/tray_sni.hpp"
#include "framework/ipc_envelope.hpp"
#include "framework/quoted_argument.hpp"
#include "platform/crypto.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_folders.hpp"

namespace corvane::fw {
namespace {

struct WindowRecord;

// The icon at every embedded size, so the window manager picks the one it draws.
void set_window_icons(GtkWindow* window, const std::vector<IconImage>& icons) {
  // Each pixbuf keeps its own reference to its pixels, and the window takes its own references to
  // the pixbufs, so everything made here is released here. The last argument is the length of a
  // row: a 32 px icon has 32 * 4 = 128 bytes per row.
  GList* pixbufs = nullptr;
  for (const auto& icon : icons) {
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    pixbufs = g_list_append(
        pixbufs, gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.size, icon.size, icon.size * 4));
    g_bytes_unref(pixels);
  }
  gtk_window_set_icon_list(window, pixbufs);
  g_list_free_full(pixbufs, g_object_unref);
}

// The methods use GTK and the window map without a lock, so they belong on the main thread;
// post_to_main is the way in from other threads.
class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  void attach(BackendHost* host, const AppContext* context) override;
  int run_loop(std::function<void()> on_ready) override;
  void quit_loop(int code) override;
  bool post_to_main(std::function<void()> task) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  Status create_window(const WindowDefinition& definition) override;
  std::vector<std::string> window_labels() const override;
  bool has_window(const std::string& label) const override { return windows_.contains(label); }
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

  // Signal handlers.
  void serve_scheme_request(WebKitURISchemeRequest* request);
  void handle_script_message(WindowRecord* record, JSCValue* value, WebKitScriptMessageReply* reply);
  bool handle_delete(WindowRecord* record);
  void handle_destroyed(WindowRecord* record);
  void handle_load_changed(WindowRecord* record, WebKitLoadEvent event);
  bool handle_load_failed(WindowRecord* record, const std::string& uri);
  void handle_page_ended(WindowRecord* record, WebKitWebProcessTerminationReason reason);
  void top_frame_guard_settled(WebKitUserContentFilter* filter, const std::string& failure);
  bool handle_policy(WindowRecord* record, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void hand_off(const std::string& uri);
  bool choose_download_destination(WebKitDownload* download, const char* suggested_name);
  void download_ended(WebKitDownload* download);
  WebKitWebView* automation_web_view();
  const PageNames& page_names() const { return context_->page_names; }
  // True while `view` shows a page of the application's own origin.
  bool shows_app_page(WebKitWebView* view) const;
  std::string log_prefix() const { return fw::log_prefix(context_->package); }

  // The host and context are borrowed: attach stores the pointers and nothing here frees them, so
  // both must outlive the backend's use. They are public because the free signal functions below
  // read them.
  BackendHost* host_ = nullptr;
  const AppContext* context_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  // Stays false unless the program is built with FW_AUTOMATION and a driver started it; each new
  // view is told its value.
  bool automation_ = false;

 private:
  WindowRecord* find(const std::string& label) const;
  void open_web_context();
  void compile_top_frame_guard();
  void keep_on_app_pages(WindowRecord* record);
  void refuse_navigation(WindowRecord* record, const std::string& uri);

  // First the constructing thread, then whichever thread calls run_loop.
  std::thread::id main_thread_ = std::this_thread::get_id();
  GMainLoop* loop_ = nullptr;
  // Atomic because post_to_main reads it from other threads. Once true it is not reset, so a
  // backend runs its loop once.
  std::atomic<bool> loop_ended_{false};
  int exit_code_ = 0;
  // Owns the records through pointers, so a record keeps its address while the map changes; the
  // signal connections hold that address.
  std::map<std::string, std::unique_ptr<WindowRecord>> windows_;
  // Destinations of downloads under way, so two of the same name never share a file.
  std::map<WebKitDownload*, std::filesystem::path> downloads_;
  // The application owns its tray; the backend only asks it whether a host shows it.
  std::weak_ptr<Tray> tray_;
  // Compiled once, shared by every window of the application's pages. Until it has
  // settled those windows wait with their first load.
  WebKitUserContentFilter* top_frame_guard_ = nullptr;
  // True once compilation has ended, even in failure, when the filter itself stays null. Windows
  // wait on this flag, not on the filter.
  bool top_frame_guard_settled_ = false;
};

// The state of one window. Its address is the user data of the signals on the window, its view and
// its content manager, so it must live until the window's destroy handler has ended.
struct WindowRecord {
  GtkBackend* backend = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Made anew for each window and written into its bridge script; a message is read against the
  // token of the window it arrived in.
  std::string token;
  // Made for the application's pages: its top frame shows nothing else.
  bool app_window = false;
  std::string last_app_uri;  // the last page of the application its top frame showed
  std::string pending_uri;   // its first page, while the top-frame guard is being compiled
};

std::string current_uri(WebKitWebView* view) {
  // WebKit gives null before the first load. The empty string then fails the origin test, so a
  // window that has loaded nothing does not count as showing an application page.
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// ---- trampolines ----

gboolean run_posted_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  // One run per post. The task is freed by delete_posted_task, which GLib calls when it drops the
  // source, so it must not be deleted here as well.
  return G_SOURCE_REMOVE;
}

void delete_posted_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<GtkBackend*>(data)->serve_scheme_request(request);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->backend->handle_script_message(record, value, reply);
  // TRUE tells WebKit that the reply is taken care of, possibly later: the handler keeps its own
  // reference to it.
  return TRUE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // TRUE stops GTK from destroying the window, so the host's "true" means the window stays.
  return record->backend->handle_delete(record) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->backend->handle_destroyed(record);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->backend->handle_load_changed(record, event);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // TRUE keeps WebKit from loading its own error page over the current one.
  return record->backend->handle_load_failed(record, failing_uri ? failing_uri : "") ? TRUE : FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  record->backend->handle_page_ended(record, reason);
}

void on_top_frame_guard_saved(GObject* store, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  // The finished filter comes with a reference, which the backend keeps for windows still to be
  // made. A null filter means failure, and its message is copied before the error is freed.
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  const std::string failure = filter ? "" : (error ? error->message : "unknown error");
  if (error) g_error_free(error);
  // Releases the reference compile_top_frame_guard took when it made the store and left for this
  // callback to drop.
  g_object_unref(store);
  static_cast<GtkBackend*>(data)->top_frame_guard_settled(filter, failure);
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  // A page that calls window.close() goes through the same question to the host as any other
  // closing.
  record->backend->close_window(record->label);
}

// The part before the first colon, in lower case: "MAILTO:someone" gives "mailto". Text without a
// colon gives the empty string, which belongs_to_desktop answers with false. The cast to unsigned
// char is needed because tolower is undefined for negative values.
std::string scheme_of(const std::string& uri) {
  const auto colon = uri.find(':');
  if (colon == std::string::npos) return "";
  std::string scheme = uri.substr(0, colon);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

bool is_web_uri(const std::string& uri) {
  const auto scheme = scheme_of(uri);
  return scheme == "http" || scheme == "https";
}

// Schemes the engine has no use for (the app's deep links, mailto:, …) belong to the desktop.
bool belongs_to_desktop(const std::string& uri, const std::string& app_scheme) {
  static const std::set<std::string> engine_schemes = {"http", "https", "about", "data", "blob", "javascript", "file"};
  const auto scheme = scheme_of(uri);
  return !scheme.empty() && scheme != app_scheme && !engine_schemes.contains(scheme);
}

std::string request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  return record->backend->handle_policy(record, decision, type) ? TRUE : FALSE;
}

// window.open: web addresses go to the default browser; pages open their own windows
// through the framework's window commands, never this way.
GtkWidget* on_create_view(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  const std::string uri = request_uri(action);
  const GtkBackend& backend = *record->backend;
  // A web address is handed over from whichever page asked; a link for another program only when
  // this view shows an application page.
  if (is_web_uri(uri) || (belongs_to_desktop(uri, backend.page_names().scheme) && backend.shows_app_page(view))) {
    record->backend->hand_off(uri);
  }
  // Without a widget WebKit opens no new view, and the page's window.open returns null.
  return nullptr;
}

gboolean on_download_destination(WebKitDownload* download, gchar* suggested_name, gpointer data) {
  return static_cast<GtkBackend*>(data)->choose_download_destination(download, suggested_name) ? TRUE : FALSE;
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  static_cast<GtkBackend*>(data)->download_ended(download);
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer data) {
  std::cerr << static_cast<GtkBackend*>(data)->log_prefix() << "the download of "
            << webkit_uri_request_get_uri(webkit_download_get_request(download))
            << " failed: " << (error ? error->message : "unknown error") << std::endl;
  // WebKit follows "failed" with "finished", so the entry is erased twice; the second time finds
  // nothing and does no harm.
  static_cast<GtkBackend*>(data)->download_ended(download);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // Connected per download with the backend as user data, since the signal comes from the shared
  // web context and not from one window.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_download_destination), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), data);
}

gboolean on_session_signal(gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  // GLib calls this from the main loop and not inside the signal handler itself, so the host may
  // do ordinary work here. Whether and when to quit is the host's decision.
  backend->host_->on_session_end();
  // Keeps the source, so a second SIGTERM or SIGINT reaches the host too instead of falling back
  // to the system's default of ending the process.
  return G_SOURCE_CONTINUE;
}

#ifdef FW_AUTOMATION
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<GtkBackend*>(data)->automation_web_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  // The name under which the session describes this program to the driver.
  webkit_application_info_set_name(info, static_cast<GtkBackend*>(data)->context_->package.package_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}
#endif

// ---- GtkBackend ----

GtkBackend::GtkBackend() = default;

struct WebViewFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
};

// Where the engine has always kept this program's storage (its name under the data and
// cache homes), so a user's stored sign-in is where it was.
std::optional<WebViewFolders> web_view_folders(const PackageInfo& package) {
  auto data = local_app_data_folder();
  auto cache = cache_home_folder();
  // An empty package name would make the data and cache homes themselves the engine's folders, so
  // it counts as having none.
  if (!data || !cache || package.package_name.empty()) return std::nullopt;
  return WebViewFolders{*data / package.package_name, *cache / package.package_name};
}

constexpr double kWebProcessFootprintPollSeconds = 3600;

void GtkBackend::open_web_context() {
  paint_on_cpu_where_gl_is_software();
  WebKitWebsiteDataManager* storage = nullptr;
  if (auto folders = web_view_folders(context_->package)) {
    // The page's local storage holds its access token: owner-only before the engine
    // opens anything there, and whatever an earlier run left readable is tightened.
    for (const auto& folder : {folders->data, folders->cache}) {
      if (auto made = create_private_tree(folder); !made) {
        std::cerr << log_prefix() << "the web view's storage may be readable by others: " << made.error() << std::endl;
      }
    }
    storage = webkit_website_data_manager_new("base-data-directory", folders->data.c_str(), "base-cache-directory",
                                              folders->cache.c_str(), nullptr);
  } else {
    std::cerr << log_prefix() << "no home folder for the web view's storage: the pages keep nothing after the run"
              << std::endl;
    storage = webkit_website_data_manager_new_ephemeral();
  }
  // The engine measures the web process's footprint on its main thread by walking every mapped
  // page: at the footprint of a large session (about 1 GB) each measurement stands the page still
  // for 80-140 ms, every 30 s by default. It acts only past a third of the machine's memory, which
  // no session of this program comes near, so it runs once an hour; the system's own low-memory
  // signal still reaches the page as it comes.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kWebProcessFootprintPollSeconds);
  // The storage and memory settings can only be given while the context is constructed, hence
  // g_object_new with properties. The context keeps its own hold on both, so the local ones are
  // released below.
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", storage,
                                                 "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(storage);
  g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download_started), this);
#ifdef FW_AUTOMATION
  // WebKitWebDriver announces itself through this variable when it starts the program.
  automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#endif
}

// Compilation is asynchronous: the save call returns at once and on_top_frame_guard_saved finishes
// the work from the main loop. Each way out ends in top_frame_guard_settled, which matters because
// windows of the application hold back their first load until then.
void GtkBackend::compile_top_frame_guard() {
  // The compiled form lives in a private folder of its own: the cache's, else a fresh one.
  std::filesystem::path folder;
  if (auto folders = web_view_folders(context_->package)) {
    folder = folders->cache / "top-frame-guard";
    // A cache folder that cannot be made private is given up, and the empty path leads to the
    // temporary one below.
    if (auto made = create_private_tree(folder); !made) folder.clear();
  }
  if (folder.empty()) {
    // GLib replaces the X's with a unique ending and creates the folder for its owner only. It
    // returns null on failure, which leaves the path empty.
    gchar* made = g_dir_make_tmp("top-frame-guard-XXXXXX", nullptr);
    if (made) folder = made;
    g_free(made);
  }
  if (folder.empty()) return top_frame_guard_settled(nullptr, "no folder for its compiled form");
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  const std::string rules = top_frame_guard_rules(page_names());
  // g_bytes_new copies the rules, so the local string may go out of scope while the save is still
  // running.
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(store, "top-frame-guard", source, nullptr, on_top_frame_guard_saved, this);
  g_bytes_unref(source);
}

void GtkBackend::top_frame_guard_settled(WebKitUserContentFilter* filter, const std::string& failure) {
  // Set before the loop, and also on failure: windows created from now on load at once instead of
  // waiting for a callback that has already come.
  top_frame_guard_settled_ = true;
  top_frame_guard_ = filter;
  if (!filter) {
    // The commit check in handle_load_changed still brings such a window back.
    std::cerr << log_prefix() << "could not compile the rule that keeps windows on the application's pages: " << failure
              << std::endl;
  }
  for (auto& [label, record] : windows_) {
    if (!record->app_window) continue;
    // The filter goes in before the load below, so that it already governs the first page. With no
    // filter this does nothing and the load still starts.
    keep_on_app_pages(record.get());
    if (!record->pending_uri.empty()) {
      webkit_web_view_load_uri(record->view, record->pending_uri.c_str());
      // An empty pending address marks the first load as started, and from then on reload_window
      // really reloads.
      record->pending_uri.clear();
    }
  }
}

void GtkBackend::keep_on_app_pages(WindowRecord* record) {
  if (!top_frame_guard_) return;
  // The manager is fetched from the view, because create_window gives up its own reference once
  // the view exists.
  webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(record->view), top_frame_guard_);
}

// The order matters: the storage folders, the log prefix and the guard's rules all read context_,
// and the scheme must be registered on the web context before a window loads an application page.
void GtkBackend::attach(BackendHost* host, const AppContext* context) {
  host_ = host;
  context_ = context;
  open_web_context();
  compile_top_frame_guard();
  const char* scheme = page_names().scheme.c_str();
  webkit_web_context_register_uri_scheme(web_context_, scheme, on_scheme_request, this, nullptr);
  // The app's pages need a secure context: Web Crypto, randomUUID and the clipboard.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context_), scheme);
}

bool GtkBackend::shows_app_page(WebKitWebView* view) const {
  // Judged by the address the view has now, so the answer can change as the window navigates.
  return is_app_origin_uri(page_names(), current_uri(view));
}

GtkBackend::~GtkBackend() {
  if (loop_) g_main_loop_unref(loop_);
}

// Starts the loop and runs on_ready as its first posted task, so the setup works with the loop
// already running. Returns the code given to quit_loop, or rethrows what on_ready threw.
int GtkBackend::run_loop(std::function<void()> on_ready) {
  main_thread_ = std::this_thread::get_id();
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, on_session_signal, this);
  g_unix_signal_add(SIGINT, on_session_signal, this);
  std::exception_ptr setup_failure;
  // Capturing locals by reference holds because this function does not return before the loop has
  // ended.
  post_to_main([&] {
    try {
      on_ready();
    } catch (...) {
      // An exception must not pass through GLib's C frames, so it is stored here and thrown again
      // once the loop has returned.
      setup_failure = std::current_exception();
      quit_loop(1);
    }
  });
  g_main_loop_run(loop_);
  // Set here as well as in quit_loop, so posting is refused however the loop came to its end.
  loop_ended_ = true;
  if (setup_failure) std::rethrow_exception(setup_failure);
  return exit_code_;
}

void GtkBackend::quit_loop(int code) {
  exit_code_ = code;
  // Takes effect at once: tasks posted after this are refused, and windows destroyed from now on
  // are no longer reported to the host.
  loop_ended_ = true;
  if (loop_) g_main_loop_quit(loop_);
}

bool GtkBackend::post_to_main(std::function<void()> task) {
  // False tells the caller that the task was dropped. True only says that it was queued.
  if (loop_ended_) return false;
  // Adding a source is allowed from other threads. Default priority puts tasks level with ordinary
  // events instead of after them, and sources of equal priority run in the order they were added.
  // The heap copy is freed by delete_posted_task.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_task, new std::function<void()>(std::move(task)), delete_posted_task);
  return true;
}

// Gives null for an unknown label. The pointer is good only until that window is destroyed, so it
// should not be kept across calls that may close it.
WindowRecord* GtkBackend::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Builds the content manager with its bridge, then the view, then the window around it, and starts
// the load only after the record is in the map. The signals are connected with the record's
// address while it is still held locally; moving the unique_ptr into the map does not change that
// address.
Status GtkBackend::create_window(const WindowDefinition& d) {
  if (windows_.contains(d.label)) return fail("a window with the label " + d.label + " already exists");
  auto record = std::make_unique<WindowRecord>();
  record->backend = this;
  record->label = d.label;
  record->token = make_service_token();

  // One content manager per view: the script-message signal does not say which view sent it.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string& handler = page_names().message_handler;
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  // The detail after "::" must be the very name registered above, or the messages never arrive
  // here.
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_script_message),
                   record.get());
  const std::string bridge_script = make_bridge_script(page_names(), record->token);
  // Top frame only, so an embedded frame does not receive the token, and at document start, so
  // that the bridge exists before the page's own scripts run.
  WebKitUserScript* bridge = webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  // These three properties can only be set during construction, so the view is made with
  // g_object_new.
  record->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              content, "is-controlled-by-automation", automation_ ? TRUE : FALSE,
                                              nullptr));
  g_object_unref(content);
  if (d.background_color) {
    // GDK wants components from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
    GdkRGBA color{d.background_color->r / 255.0, d.background_color->g / 255.0, d.background_color->b / 255.0,
                  d.background_color->a / 255.0};
    webkit_web_view_set_background_color(record->view, &color);
  }
  g_signal_connect(record->view, "load-changed", G_CALLBACK(on_load_changed), record.get());
  g_signal_connect(record->view, "create", G_CALLBACK(on_create_view), record.get());
  g_signal_connect(record->view, "decide-policy", G_CALLBACK(on_decide_policy), record.get());
  g_signal_connect(record->view, "close", G_CALLBACK(on_view_close), record.get());
  g_signal_connect(record->view, "load-failed", G_CALLBACK(on_load_failed), record.get());
  g_signal_connect(record->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), record.get());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  record->window = window;
  gtk_window_set_title(GTK_WINDOW(window), d.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), d.width, d.height);
  // One of the two is enough; the missing one becomes 0, which sets no minimum in that direction.
  if (d.min_width || d.min_height) {
    GdkGeometry hints{};
    hints.min_width = d.min_width.value_or(0);
    hints.min_height = d.min_height.value_or(0);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), d.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), d.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), d.closable);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), d.skip_taskbar);
  gtk_window_set_keep_above(GTK_WINDOW(window), d.always_on_top);
  gtk_window_set_accept_focus(GTK_WINDOW(window), d.focus);
  if (d.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (d.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (d.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (d.background_color) {
    // The window itself shows the same colour before the page paints.
    const auto& c = *d.background_color;
    // CSS takes the three colours from 0 to 255 but the alpha from 0 to 1, so only the alpha is
    // divided.
    const std::string css = "window { background-color: rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                            std::to_string(c.b) + "," + std::to_string(c.a / 255.0) + "); }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }
  if (context_) set_window_icons(GTK_WINDOW(window), context_->default_window_icon);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), record.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), record.get());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record->view));
  // The view is shown inside a window that is still hidden, so showing the window later is enough
  // to reveal both.
  gtk_widget_show(GTK_WIDGET(record->view));

  // Taken before the move below, which leaves the local pointer empty.
  WindowRecord* raw = record.get();
  windows_.emplace(d.label, std::move(record));
  const std::string uri = resolve_window_url(page_names(), d.url);
  raw->app_window = is_app_origin_uri(page_names(), uri);
  // An application window made before the guard has settled only notes its address;
  // top_frame_guard_settled starts the load. Windows on other addresses never get the guard and
  // load at once.
  if (raw->app_window && !top_frame_guard_settled_) {
    raw->pending_uri = uri;
  } else {
    if (raw->app_window) keep_on_app_pages(raw);
    webkit_web_view_load_uri(raw->view, uri.c_str());
  }
  // An invisible window has its page loaded all the same and appears with the first show_window.
  if (d.visible) gtk_widget_show(window);
  return {};
}

std::vector<std::string> GtkBackend::window_labels() const {
  std::vector<std::string> labels;
  // The labels come out sorted, since the map is ordered by label.
  for (const auto& [label, record] : windows_) labels.push_back(label);
  return labels;
}

Status GtkBackend::show_window(const std::string& label) {
  auto* record = find(label);
  if (!record) return fail("window not found: " + label);
  gtk_widget_show(record->window);
  return {};
}

Status GtkBackend::hide_window(const std::string& label) {
  auto* record = find(label);
  if (!record) return fail("window not found: " + label);
  gtk_widget_hide(record->window);
  return {};
}

Status GtkBackend::unminimize_window(const std::string& label) {
  auto* record = find(label);
  if (!record) return fail("window not found: " + label);
  gtk_window_deiconify(GTK_WINDOW(record->window));
  return {};
}

Status GtkBackend::focus_window(const std::string& label) {
  auto* record = find(label);
  if (!record) return fail("window not found: " + label);
  // Presenting also shows a hidden window and restores a minimised one. No user event comes with
  // this call, so there is no timestamp to pass on.
  gtk_window_present_with_time(GTK_WINDOW(record->window), GDK_CURRENT_TIME);
  return {};
}

Status GtkBackend::close_window(const std::string& label) {
  auto* record = find(label);
  if (!record) return fail("window not found: " + label);
  // The host may keep the window by answering true. That also returns success, so success does not
  // mean the window is gone.
  if (host_->on_close_requested(label)) return {};
  // Destroying does not emit "delete-event", so the host is not asked twice. It does run
  // handle_destroyed, which frees the record, so the record must not be used after this line.
  gtk_widget_destroy(record->window);
  return {};
}

// The label is only checked for existence. A theme left empty counts as not dark, and the latest
// call decides for all windows.
Status GtkBackend::set_window_theme(const std::string& label, std::optional<WindowTheme> theme) {
  if (!find(label)) return fail("window not found: " + label);
  // GTK 3 themes the whole application, not one window.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               theme == WindowTheme::Dark ? TRUE : FALSE, nullptr);
  return {};
}

bool GtkBackend::is_window_visible(const std::string& label) const {
  auto* record = find(label);
  // Tells whether the window has been shown, not whether the user can see it: one that is
  // minimised or covered still counts. An unknown label gives false.
  return record && gtk_widget_get_visible(record->window);
}

Status GtkBackend::reload_window(const std::string& label) {
  auto* record = find(label);
  if (!record) return fail("window not found: " + label);
  if (!record->pending_uri.empty()) return {};  // its first load is still to come
  webkit_web_view_reload(record->view);
  return {};
}

void GtkBackend::evaluate_script(const std::string& label, const std::string& script) {
  auto* record = find(label);
  // A script for a missing window, or for one that shows something else than an application page,
  // is dropped without a word, so what it carries does not reach a foreign page.
  if (!record || !shows_app_page(record->view)) return;
  // The length is passed along, so the text need not end at a NUL. Without a callback, neither the
  // script's result nor an error in it comes back.
  webkit_web_view_evaluate_javascript(record->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

bool GtkBackend::handle_delete(WindowRecord* record) { return host_->on_close_requested(record->label); }

void GtkBackend::handle_destroyed(WindowRecord* record) {
  // A copy, because the record's own label is about to leave the map with it.
  const std::string label = record->label;
  auto node = windows_.extract(label);  // keeps the record alive until this handler ends
  // The host is told after the record has left the map, so window_labels no longer lists the
  // window and its label is free again.
  if (host_ && !loop_ended_) host_->on_window_destroyed(label);
}

// For an application window, the commit is the moment to check what the top frame really shows.
// Only the start and the finish of a load are reported to the host; the other stages end here.
void GtkBackend::handle_load_changed(WindowRecord* record, WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_COMMITTED && record->app_window) {
    const std::string uri = current_uri(record->view);
    if (is_app_origin_uri(page_names(), uri)) {
      record->last_app_uri = uri;
      return;
    }
    // Past the guard (a document it does not see, such as about:blank): the window goes back
    // to the application rather than stay on something else with no way back.
    std::cerr << log_prefix() << "window " << record->label << " was made to show " << quoted_argument(uri)
              << "; it shows the application's pages only" << std::endl;
    // Back to the last application page the window showed, or to the start page if there was none
    // yet. This load commits on the application's origin and so takes the early return above.
    const std::string back = record->last_app_uri.empty() ? app_origin(page_names()) + "/" : record->last_app_uri;
    webkit_web_view_load_uri(record->view, back.c_str());
    return;
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  host_->on_page_load({record->label, event == WEBKIT_LOAD_STARTED ? PageLoadStage::Started : PageLoadStage::Finished,
                       current_uri(record->view)});
}

// True means the decision has been made here; false leaves it to WebKit. In an application page a
// "mailto:" link is ignored and handed over, and a web link with target="_blank" goes to the
// browser. A plain link to a website gets false: the guard stops its load, and handle_load_failed
// sends it on.
bool GtkBackend::handle_policy(WindowRecord* record, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // The cast below is valid only for these two types, so the others must leave first.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;  // responses: the engine's own rules (show, or download what it cannot show)
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = request_uri(action);
  if (belongs_to_desktop(uri, page_names().scheme)) {
    // The page stays as it was. Only the app's own pages may start other programs through
    // their links; a loopback or remote page in another window may not.
    webkit_policy_decision_ignore(decision);
    if (shows_app_page(record->view)) hand_off(uri);
    return true;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // target="_blank": web pages open in the default browser, and no other window opens.
    webkit_policy_decision_ignore(decision);
    if (is_web_uri(uri)) hand_off(uri);
    return true;
  }
  return false;
}

// The top frame of a window of the application's pages was to load a document of another
// origin (a link, a script, a form, a frame aiming at the top); the guard stopped it before
// any request left. Web pages go to the default browser instead; anything else is dropped.
void GtkBackend::refuse_navigation(WindowRecord* record, const std::string& uri) {
  if (is_web_uri(uri)) return hand_off(uri);
  std::cerr << log_prefix() << "window " << record->label << " did not open " << quoted_argument(uri)
            << ": it shows the application's pages only, and only web links leave for the browser" << std::endl;
}

// A load stopped by the guard arrives here as a failure. For windows not made for the application,
// and for failures of the application's own addresses, false lets WebKit show its usual error
// page.
bool GtkBackend::handle_load_failed(WindowRecord* record, const std::string& uri) {
  // Links for other programs were handed to the desktop when their navigation was decided.
  if (!record->app_window || is_app_origin_uri(page_names(), uri) || belongs_to_desktop(uri, page_names().scheme)) {
    return false;
  }
  refuse_navigation(record, uri);
  return true;  // no error page: the application's page stays as it was
}

void GtkBackend::handle_page_ended(WindowRecord* record, WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // asked for, by this program
  host_->on_page_ended(record->label, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                          ? "its web process used more memory than it may"
                                          : "its web process crashed or was killed");
}

// Web and mail links leave through the checks of the page's own shell|open; a link for
// another program (a scheme the engine has no use for) goes to the desktop as it is.
void GtkBackend::hand_off(const std::string& uri) {
  const auto scheme = scheme_of(uri);
  // The two link checks together choose the branch. A failure is only logged, since no page is
  // waiting for an answer to a followed link.
  const Status opened = is_web_uri(uri) || scheme == "mailto" ? host_->open_page_link(uri) : open_url(uri);
  if (!opened) std::cerr << log_prefix() << opened.error() << std::endl;
}

bool GtkBackend::choose_download_destination(WebKitDownload* download, const char* suggested_name) {
  auto folder = download_folder();
  std::error_code error;
  // The comma runs the creation first and then tests its error code; a folder that already exists
  // is no error.
  if (!folder || (std::filesystem::create_directories(*folder, error), error)) {
    std::cerr << log_prefix() << "no download folder for " << (suggested_name ? suggested_name : "a download")
              << (error ? ": " + error.message() : "") << std::endl;
    webkit_download_cancel(download);
    // True here too: the cancelled download has had its decision, and WebKit need not look for
    // another.
    return true;
  }
  // A download under way may not have its file on disk yet, so looking at the folder alone is not
  // enough: two downloads of "report.pdf" started together must get different paths.
  std::set<std::filesystem::path> reserved;
  for (const auto& [other, path] : downloads_) reserved.insert(path);
  auto path = free_download_path(*folder, safe_download_name(suggested_name ? suggested_name : ""), reserved);
  downloads_[download] = path;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // Should a file of that name appear meanwhile, the download fails rather than replace it.
  webkit_download_set_allow_overwrite(download, FALSE);
  // The destination is given as a file URI, not as a plain path, hence the conversion above.
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return true;
}

// Erasing a download that has no entry, such as one cancelled before it got a destination, does
// nothing.
void GtkBackend::download_ended(WebKitDownload* download) { downloads_.erase(download); }

// The driver works on the window labelled "main", which is shown first in case it was created
// hidden. Without such a window it gets no view.
WebKitWebView* GtkBackend::automation_web_view() {
  auto* record = find("main");
  if (!record) return nullptr;
  gtk_widget_show(record->window);
  return record->view;
}

// Answers a request for one of the application's addresses. The host sees only the path, without
// query or fragment; an error from it ends the request as not found, with the host's text.
void GtkBackend::serve_scheme_request(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto response = host_->on_asset_request(path ? path : "/");
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Taken before the move below, which empties the response's body.
  const auto body_size = static_cast<gint64>(response->body.size());
  // The body moves to the heap and is lent to the stream without a second copy. The free function
  // deletes it when the last reference to the bytes goes, which may be long after this function
  // has returned.
  auto* body = new std::vector<std::uint8_t>(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* scheme_response = webkit_uri_scheme_response_new(stream, body_size);
  webkit_uri_scheme_response_set_content_type(scheme_response, response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response->content_type.c_str());
  // "nosniff" holds the engine to the declared type, and "no-cache" makes it ask again before it
  // reuses a stored copy.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  if (response->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", response->content_security_policy->c_str());
  }
  // The response takes over the headers, so they are not released here, unlike the response and
  // the stream.
  webkit_uri_scheme_response_set_http_headers(scheme_response, headers);
  webkit_uri_scheme_request_finish_with_response(request, scheme_response);
  g_object_unref(scheme_response);
  g_object_unref(stream);
}

// The text of a string value exactly as sent, NULs included.
std::optional<std::string> string_of(JSCValue* value) {
  // Other values are turned away rather than converted, as a conversion could run the page's own
  // toString.
  if (!jsc_value_is_string(value)) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // An empty string may come with a null data pointer, which std::string must not be given.
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

// Checks run in order: the page's origin, the type of the value, then the message against this
// window's token. Each path has to answer the reply, since the page's promise stays pending until
// it does.
void GtkBackend::handle_script_message(WindowRecord* record, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto refuse = [reply](const char* text) { webkit_script_message_reply_return_error_message(reply, text); };
  // Only application pages hold the bridge; anything else that reaches the handler is refused.
  if (!shows_app_page(record->view)) return refuse("the bridge is only for application pages");
  const auto text = string_of(value);
  if (!text) return refuse("the message does not come from this page's bridge");
  auto call = read_bridge_message(*text, record->token);
  if (!call) return refuse(call.error().c_str());

  InvokeMessage message;
  message.command = std::move(call->command);
  message.args = std::move(call->args);
  message.webview = {record->label, true, true};

  // The host may answer long after this handler has returned, so the reply and the value are held
  // until then. send gives both references back, and so must run just once per call.
  webkit_script_message_reply_ref(reply);
  g_object_ref(value);  // keeps the JavaScript context alive for the reply
  auto send = [reply, value](const Result<Json>& result) {
    const std::string reply_text = reply_envelope_text(result);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), reply_text.c_str());
    // A failed command also goes back as an ordinary value: the envelope says whether it
    // succeeded, and the bridge script turns a failure into a rejected promise.
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    webkit_script_message_reply_unref(reply);
    g_object_unref(value);
  };
  message.responder = std::make_shared<Responder>([this, send](Result<Json> result) {
    // The JavaScript and WebKit objects belong to the main thread, so an answer from a worker is
    // posted there first.
    if (on_main_thread()) {
      send(result);
    } else {
      post_to_main([send, result = std::move(result)] { send(result); });
    }
  });
  host_->on_invoke(std::move(message));
}

// Carries the callback through GTK's untyped user pointer; on_dialog_response deletes it.
struct DialogAnswer {
  std::function<void(bool)> on_answer;
};

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* answer = static_cast<DialogAnswer*>(data);
  // Closing the dialog or pressing Escape gives another response, which counts as "no".
  const bool confirmed = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES || response == GTK_RESPONSE_ACCEPT;
  // The callback is taken out and the dialog destroyed before it is called, so it may open another
  // dialog or close windows without meeting this one half finished.
  auto callback = std::move(answer->on_answer);
  delete answer;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (callback) callback(confirmed);
}

// Returns as soon as the dialog is on screen; the answer comes later through on_answer, on the
// main thread.
void GtkBackend::show_message_dialog(const MessageDialog& d, std::function<void(bool)> on_answer) {
  const GtkButtonsType buttons = d.buttons == MessageDialog::Buttons::YesNo ? GTK_BUTTONS_YES_NO
                                 : d.buttons == MessageDialog::Buttons::Ok  ? GTK_BUTTONS_OK
                                                                            : GTK_BUTTONS_NONE;
  // The message is an argument to "%s" and not the format itself, so a percent sign in it stays
  // text.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, buttons, "%s",
                                             d.message.c_str());
  // OkCancel starts without stock buttons, because both get the caller's labels. Enter chooses the
  // accepting one.
  if (d.buttons == MessageDialog::Buttons::OkCancel) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.ok_label.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  if (context_) set_window_icons(GTK_WINDOW(dialog), context_->default_window_icon);
  auto* answer = new DialogAnswer{std::move(on_answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), answer);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Holds the only reference this code has to the chooser, which must stay alive until the user has
// answered.
struct FileAnswer {
  GtkFileChooserNative* chooser;
  std::function<void(std::optional<std::vector<std::string>>)> on_done;
};

void on_file_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* answer = static_cast<FileAnswer*>(data);
  // Stays empty when the user cancels, so the caller can tell that from an accepted choice.
  std::optional<std::vector<std::string>> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    paths.emplace();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    for (GSList* item = files; item; item = item->next) {
      paths->push_back(static_cast<char*>(item->data));
      // The names and the list itself belong to the caller: each name is freed once copied, the
      // list after the loop.
      g_free(item->data);
    }
    g_slist_free(files);
  }
  auto callback = std::move(answer->on_done);
  // Only now may the chooser go, since the file names above were read from it.
  g_object_unref(answer->chooser);
  delete answer;
  if (callback) callback(std::move(paths));
}

void GtkBackend::show_file_dialog(const FileDialog& d,
                                  std::function<void(std::optional<std::vector<std::string>>)> on_done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      d.title.empty() ? nullptr : d.title.c_str(), nullptr,
      d.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), d.multiple);
  if (d.default_path) {
    // An existing folder is opened as it is. Another path is taken as a file, and the dialog opens
    // where that file lies with it selected.
    if (g_file_test(d.default_path->c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), d.default_path->c_str());
    } else {
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), d.default_path->c_str());
    }
  }
  for (const auto& [name, extensions] : d.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& extension : extensions) {
      // "png" becomes the pattern "*.png", while "*" stands alone and matches names without a dot
      // too. The temporary string lives until the call has ended.
      gtk_file_filter_add_pattern(filter, extension == "*" ? "*" : ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  auto* answer = new FileAnswer{chooser, std::move(on_done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_file_response), answer);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Hands the address to the desktop's default handler without checking it here; web and mail links
// from pages pass the host's checks before they come this far.
Status GtkBackend::open_url(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string cause = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    // The link comes from a page, and a handler's message may quote it in turn: both are
    // bounded as every error text a page sees.
    return fail("could not open " + quoted_argument(url), quoted_argument(cause));
  }
  return {};
}

Result<std::shared_ptr<void>> GtkBackend::create_tray(TrayConfig config) {
  // The qualified name is needed because the method of the same name hides the free function.
  auto tray = corvane::create_tray({context_->package.identifier, log_prefix()}, std::move(config));
  if (!tray) return std::unexpected(tray.error());
  std::shared_ptr<Tray> shared = std::move(*tray);
  // Only a weak reference is kept: the tray disappears when the caller drops the returned pointer,
  // which still destroys it as a Tray although its type is void.
  tray_ = shared;
  return std::shared_ptr<void>(shared);
}

bool GtkBackend::tray_shown() const {
  auto tray = tray_.lock();
  // False both when the tray is gone and when no host has registered to show it.
  return tray && tray->host_registered();
}

}  // namespace

Result<std::unique_ptr<Backend>> make_gtk_backend() {
  // gtk_init_check reports a missing display, where gtk_init would end the program. It runs before
  // the backend is built because the GTK calls there need it.
  if (!gtk_init_check(nullptr, nullptr)) return fail("could not open a display for the windows");
  return std::unique_ptr<Backend>(new GtkBackend());
}

}  // namespace corvane::fw
