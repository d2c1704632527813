#pragma once
// The state behind every App handle. Internal to the framework.
#include <map>
#include <mutex>
#include <set>

#include "framework/app.hpp"
#include "framework/single_instance.hpp"

namespace corvane::fw {

class AppCore final : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  App handle() { return App(shared_from_this()); }

  // BackendHost
  void on_invoke(InvokeMessage message) override;
  void on_page_load(const PageLoadEvent& event) override;
  bool on_close_requested(const std::string& label) override;
  void on_window_destroyed(const std::string& label) override;
  void on_page_ended(const std::string& label, const std::string& cause) override;
  Status open_page_link(const std::string& url) override;
  Result<AssetResponse> on_asset_request(const std::string& path) override;
  void on_session_end() override;

  // on_invoke without its barrier.
  void dispatch_invoke(InvokeMessage& message);
  void handle_exit_request(int code);
  void deliver_to_webviews(const std::optional<std::string>& target, const std::string& event, const Json& payload);
  int add_webview_listener(const std::string& label, const std::string& event);
  void remove_webview_listener(const std::string& label, const std::string& event, int id);
  void call_in_process_listeners(const std::string& event, const Json& payload);

  std::shared_ptr<const AppContext> context;
  ManagedState state;
  std::unique_ptr<Backend> backend;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> resource_folder;
  std::set<std::string> plugins;
  PageLoadHandler page_load_handler;
  WindowEventHandler window_event_handler;
  InvokeHandler invoke_handler;
  SetupHook setup_hook;
  RunEventHandler run_event_handler;
  std::unique_ptr<SingleInstanceGuard> single_instance;
  std::vector<std::shared_ptr<void>> trays;

  std::mutex listeners_mutex;
  std::map<int, std::pair<std::string, EventListener>> in_process_listeners;
  int next_listener_id = 1;

  // Main thread only: per webview, event → listener ids registered by its page.
  std::map<std::string, std::map<std::string, std::set<int>>> webview_listeners;
  int next_webview_listener_id = 1;
};

// Letters, digits, "-", "/", ":" and "_" only; window labels follow the same rule.
bool has_only_name_characters(std::string_view name);

// Names longer than this are refused: a page could otherwise register listeners, and
// make the shell keep them, under names of any size.
inline constexpr std::size_t kMaxEventNameLength = 256;
bool is_valid_event_name(std::string_view name);

}  // namespace corvane::fw
