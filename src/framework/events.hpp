#pragma once
#include <optional>
#include <string>
#include <variant>

namespace corvane::fw {

struct ExitRequested {
  std::optional<int> code;
};
struct Exited {};
struct WindowDestroyed {
  std::string label;
};
using RunEvent = std::variant<ExitRequested, Exited, WindowDestroyed>;

// What the pages hear about windows, so a page that opened one learns its fate:
// created and destroyed carry {label}, error carries {label, error}.
inline constexpr const char* kWindowCreatedEvent = "window://created";
inline constexpr const char* kWindowErrorEvent = "window://error";
inline constexpr const char* kWindowDestroyedEvent = "window://destroyed";

enum class PageLoadStage { Started, Finished };
struct PageLoadEvent {
  std::string webview_label;
  PageLoadStage stage = PageLoadStage::Finished;
  std::string url;
};

// Window events handed to the window-event handler. Only a close request can be
// prevented. PageEnded: the process that ran the window's page ended on its own (a
// crash, a kill, too much memory); the window stays, blank, until its page is reloaded.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, PageEnded };
  std::string label;
  Kind kind = Kind::CloseRequested;
  void prevent_close() const { *close_prevented = true; }
  bool* close_prevented = nullptr;
  std::string cause;  // PageEnded: why the page's process ended, a lower-case phrase
};

}  // namespace corvane::fw
