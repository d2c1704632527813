/*
 * Connects the backend's callbacks to the application's handlers, and events to the pages that
 * listen for them. A page's command is checked for depth, then goes to the framework's own
 * commands or to the application's handler. Page listeners are kept per webview and dropped when
 * the page reloads, ends or loses its window. Their table has no lock, so event delivery reads it
 * in a task on the main thread; in-process listeners have a mutex instead.
 */
#include "framework/app_core.hpp"

#include "framework/asset_server.hpp"
#include "framework/capability.hpp"
#include "framework/command_failure.hpp"
#include "framework/framework_commands.hpp"
#include "framework/ipc_args.hpp"
#include "framework/quoted_argument.hpp"

namespace corvane::fw {

// The length is tested first, so an oversized name is refused without being scanned. 256
// characters still pass, 257 do not.
bool is_valid_event_name(std::string_view name) {
  return name.size() <= kMaxEventNameLength && has_only_name_characters(name);
}

bool has_only_name_characters(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void AppCore::call_in_process_listeners(const std::string& event, const Json& payload) {
  std::vector<EventListener> matching;
  {
    // Matching listeners are copied under the lock and called after it is released. A listener may
    // thus listen, unlisten or emit itself without deadlocking on this mutex, which is not
    // recursive.
    std::lock_guard lock(listeners_mutex);
    for (auto& [id, entry] : in_process_listeners) {
      if (entry.first == event) matching.push_back(entry.second);
    }
  }
  for (auto& listener : matching) listener(payload);
}

void AppCore::deliver_to_webviews(const std::optional<std::string>& target, const std::string& event,
                                  const Json& payload) {
  // Keeps the core alive until the queued task has run. The payload becomes text before queueing,
  // so the caller's object may change or go away; invalid UTF-8 in it is replaced, not thrown on.
  auto self = shared_from_this();
  // ASCII-only JSON is also a valid JavaScript expression.
  const std::string payload_text = payload.dump(-1, ' ', true, Json::error_handler_t::replace);
  const std::string bridge = "window." + context->page_names.ipc_global;
  backend->post_to_main([self, target, event, payload_text, bridge] {
    for (auto& [label, events] : self->webview_listeners) {
      if (target && *target != label) continue;
      auto found = events.find(event);
      // Removing a page's last listener leaves an empty set behind, which needs no script.
      if (found == events.end() || found->second.empty()) continue;
      Json ids = Json::array();
      for (int id : found->second) ids.push_back(id);
      // For the event "saved", ids 1 and 3 and payload true, the call's arguments are
      // "saved",[1,3],true. The leading test of the bridge object makes the script do nothing in a
      // page without it.
      self->backend->evaluate_script(label, bridge + "&&" + bridge + ".__dispatch(" + Json(event).dump() + "," +
                                                ids.dump() + "," + payload_text + ");");
    }
  });
}

// One counter serves all webviews, so an id is unique across pages.
int AppCore::add_webview_listener(const std::string& label, const std::string& event) {
  const int id = next_webview_listener_id++;
  webview_listeners[label][event].insert(id);
  return id;
}

void AppCore::remove_webview_listener(const std::string& label, const std::string& event, int id) {
  auto webview = webview_listeners.find(label);
  if (webview == webview_listeners.end()) return;
  auto found = webview->second.find(event);
  if (found != webview->second.end()) found->second.erase(id);
}

void AppCore::on_invoke(InvokeMessage message) {
  try {
    // The message is passed by reference, so the catch below can still name the command and answer
    // through its responder.
    dispatch_invoke(message);
  } catch (...) {
    reject_failed_command(message.command, *message.responder);
  }
}

void AppCore::dispatch_invoke(InvokeMessage& message) {
  // Comes first, so neither the framework's commands nor the application's handler sees arguments
  // nested too deeply.
  if (nests_deeper_than(message.args, kMaxArgumentDepth)) {
    message.responder->reject("invalid args for command `" + quoted_argument(message.command) +
                              "`: nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels");
    return;
  }
  App app = handle();
  // A "|" in the name marks a framework command, which needs the webview's capability. Other names
  // go straight to the application's handler, where false means an unknown command.
  if (message.command.find('|') != std::string::npos) {
    if (auto allowed = check_capability(context->capability, message.webview, message.command); !allowed) {
      message.responder->reject(allowed.error());
      return;
    }
    handle_framework_command(app, message);
    return;
  }
  if (!invoke_handler || !invoke_handler(app, message)) {
    message.responder->reject("Command " + quoted_argument(message.command) + " not found");
  }
}

void AppCore::on_page_load(const PageLoadEvent& event) {
  // A new document starts with no listeners of its own.
  if (event.stage == PageLoadStage::Started) webview_listeners.erase(event.webview_label);
  if (page_load_handler) {
    App app = handle();
    page_load_handler(app, event);
  }
}

bool AppCore::on_close_requested(const std::string& label) {
  bool prevented = false;
  if (window_event_handler) {
    App app = handle();
    // The handler vetoes the close by setting the flag through this pointer, which is valid only
    // during the call. Without a handler the close goes ahead.
    WindowEvent event{label, WindowEvent::Kind::CloseRequested, &prevented};
    window_event_handler(app, event);
  }
  return prevented;
}

void AppCore::on_window_destroyed(const std::string& label) {
  // Erased before the event is emitted, so nothing is sent to the page that has gone.
  webview_listeners.erase(label);
  App app = handle();
  app.emit(kWindowDestroyedEvent, Json{{"label", label}});
  if (window_event_handler) {
    bool unused = false;
    window_event_handler(app, WindowEvent{label, WindowEvent::Kind::Destroyed, &unused});
  }
  if (run_event_handler) run_event_handler(app, WindowDestroyed{label});
}

Status AppCore::open_page_link(const std::string& url) {
  App app = handle();
  return open_link(app, url);
}

void AppCore::on_page_ended(const std::string& label, const std::string& cause) {
  // The page's listeners went with its process.
  webview_listeners.erase(label);
  if (!window_event_handler) return;
  App app = handle();
  bool unused = false;
  window_event_handler(app, WindowEvent{label, WindowEvent::Kind::PageEnded, &unused, cause});
}

Result<AssetResponse> AppCore::on_asset_request(const std::string& path) { return serve_asset(*context, path); }

// Goes through the exit request, so the run-event handler sees both exit events here too.
void AppCore::on_session_end() { handle().request_exit(0); }

void AppCore::handle_exit_request(int code) {
  App app = handle();
  if (run_event_handler) run_event_handler(app, ExitRequested{code});
  if (run_event_handler) run_event_handler(app, Exited{});
  // Comes last, so both events are handled before the loop is told to end.
  backend->quit_loop(code);
}

}  // namespace corvane::fw
