// The page's calls as the shell receives them: the bridge's one JSON text read as the
// window's message handler reads it, then dispatched as the core dispatches it (the depth
// limit, the capability, the framework's own commands run for real on a backend that keeps
// nothing, the typed arguments of every shell command decoded). A call that reads
// re-encodes to the same call, gets exactly one reply, and that reply's envelope is JSON;
// no command throws.
//
// The first byte picks the calling window; the rest is the message text.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "framework/app.hpp"
#include "framework/app_core.hpp"
#include "framework/bridge_message.hpp"
#include "framework/ipc_args.hpp"
#include "framework/ipc_envelope.hpp"
#include "fuzz_support.hpp"
#include "main/commands/command_arguments.hpp"
#include "platform/fatal_error.hpp"

namespace {

using corvane::fw::Json;
using corvane::Result;
using corvane::Status;

constexpr std::string_view kToken = "fuzz-bridge-token";

// Windows are records, dialogs are answered at once, scripts and links go nowhere; queued
// tasks run when the harness drains them, on the same thread.
class QuietBackend final : public corvane::fw::Backend {
 public:
  void attach(corvane::fw::BackendHost*, const corvane::fw::AppContext*) override {}
  int run_loop(std::function<void()>) override { return 0; }
  void quit_loop(int) override {}
  bool post_to_main(std::function<void()> task) override {
    tasks_.push_back(std::move(task));
    return true;
  }
  bool on_main_thread() const override { return true; }

  Status create_window(const corvane::fw::WindowDefinition& definition) override {
    if (windows_.contains(definition.label))
      return corvane::fail("a window with the label " + definition.label + " already exists");
    windows_[definition.label] = definition.visible;
    return {};
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, visible] : windows_) labels.push_back(label);
    return labels;
  }
  bool has_window(const std::string& label) const override { return windows_.contains(label); }
  Status show_window(const std::string& label) override { return set_visible(label, true); }
  Status hide_window(const std::string& label) override { return set_visible(label, false); }
  Status unminimize_window(const std::string& label) override { return set_visible(label, true); }
  Status focus_window(const std::string& label) override { return set_visible(label, true); }
  Status close_window(const std::string& label) override {
    if (!windows_.contains(label)) return corvane::fail("window not found: " + label);
    windows_.erase(label);
    return {};
  }
  Status reload_window(const std::string& label) override {
    if (!windows_.contains(label)) return corvane::fail("window not found: " + label);
    return {};
  }
  Status set_window_theme(const std::string& label, std::optional<corvane::fw::WindowTheme>) override {
    return set_visible(label, windows_.contains(label) && windows_[label]);
  }
  bool is_window_visible(const std::string& label) const override {
    const auto found = windows_.find(label);
    return found != windows_.end() && found->second;
  }
  void evaluate_script(const std::string&, const std::string&) override {}
  void show_message_dialog(const corvane::fw::MessageDialog&, std::function<void(bool)> on_answer) override {
    post_to_main([on_answer = std::move(on_answer)] { on_answer(false); });
  }
  void show_file_dialog(const corvane::fw::FileDialog& dialog,
                        std::function<void(std::optional<std::vector<std::string>>)> on_done) override {
    std::optional<std::vector<std::string>> chosen;
    if (dialog.default_path) chosen = std::vector<std::string>{*dialog.default_path, *dialog.default_path + "/b"};
    post_to_main([on_done = std::move(on_done), chosen] { on_done(chosen); });
  }
  Status open_url(const std::string&) override { return {}; }
  Result<std::shared_ptr<void>> create_tray(corvane::TrayConfig) override { return std::make_shared<int>(0); }
  bool tray_shown() const override { return false; }

  void drain() {
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }
  // The two windows the capability covers, as after start-up.
  void reset() { windows_ = {{"main", true}, {"pellwick-popout", false}}; }

 private:
  Status set_visible(const std::string& label, bool visible) {
    const auto found = windows_.find(label);
    if (found == windows_.end()) return corvane::fail("window not found: " + label);
    found->second = visible;
    return {};
  }

  std::map<std::string, bool> windows_;
  std::deque<std::function<void()>> tasks_;
};

// The shell's own commands are decoded, not run: their bodies reach the keyring, the
// network and the file system.
bool decode_shell_command(corvane::fw::App&, corvane::fw::InvokeMessage& message) {
  const auto verdict = corvane::check_shell_command_arguments(message);
  if (!verdict) return false;
  if (*verdict) message.responder->resolve(nullptr);
  else message.responder->reject(verdict->error());
  return true;
}

std::shared_ptr<corvane::fw::AppContext> shipped_context() {
  auto context = std::make_shared<corvane::fw::AppContext>();
  context->package = {"com.orvinta.corvane", "Corvane", "0.4.10", "corvane", "Orvinta", "fuzz"};
  context->page_names = {"corvane-app", "__CORVANE_IPC__", "corvane", "__CORVANE_STYLE_NONCE__"};
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/app/capabilities/default.json");
  std::stringstream text;
  text << in.rdbuf();
  auto capability = corvane::fw::parse_capability(nlohmann::json::parse(text.str()));
  if (!capability) throw std::runtime_error(capability.error());
  context->capability = *capability;
  return context;
}

struct Harness {
  QuietBackend* backend = nullptr;
  std::optional<corvane::fw::App> app;

  Harness() {
    // The core turns what a command throws into a rejected reply; on page input, a command
    // that throws at all is a fault.
    corvane::set_fatal_error_hook([](const corvane::FatalErrorInfo& info) {
      std::fprintf(stderr, "%s\n", corvane::describe_fatal_error(info).c_str());
      fuzz::require(false, "no command throws on page input");
    });
    corvane::fw::AppBuilder builder([this] {
      auto made = std::make_unique<QuietBackend>();
      backend = made.get();
      return made;
    });
    builder.context(shipped_context());
    builder.invoke_handler(decode_shell_command);
    auto built = builder.build();
    if (!built) throw std::runtime_error(built.error());
    app.emplace(*built);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  if (size < 1) return 0;
  static const corvane::fw::WebviewInfo callers[] = {{"main", true, true},
                                                     {"pellwick-popout", true, true},
                                                     {"settings-preview", true, true}};
  const auto& caller = callers[data[0] % 3];
  const auto text = fuzz::text_of(data + 1, size - 1);

  auto call = corvane::fw::read_bridge_message(text, kToken);
  if (!call) return 0;
  // Copying and printing recurse once per level; the core refuses deeper arguments unread.
  if (fuzz::nesting_depth(call->args) <= corvane::fw::kMaxArgumentDepth) {
    const Json again = {{"token", kToken}, {"command", call->command}, {"args", call->args}};
    const auto reread = corvane::fw::read_bridge_message(again.dump(), kToken);
    fuzz::require(reread && reread->command == call->command && reread->args == call->args,
                  "a call that reads re-encodes to the same call");
  }

  harness.backend->reset();
  harness.app->core().webview_listeners.clear();
  int replies = 0;
  {
    corvane::fw::InvokeMessage message;
    message.command = std::move(call->command);
    message.args = std::move(call->args);
    message.webview = caller;
    message.responder = std::make_shared<corvane::fw::Responder>([&replies](Result<Json> result) {
      ++replies;
      const auto envelope = Json::parse(corvane::fw::reply_envelope_text(result), nullptr, false);
      fuzz::require(envelope.is_object() && envelope.contains("ok") && envelope["ok"] == result.has_value(),
                    "a reply's envelope is JSON that says whether the call succeeded");
    });
    harness.app->core().on_invoke(std::move(message));
  }
  harness.backend->drain();
  fuzz::require(replies == 1, "every call gets exactly one reply");
  return 0;
}
