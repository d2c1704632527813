#pragma once
// Runs an application on the headless backend on its own "main" thread for a test.
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "framework/app.hpp"
#include "framework/headless/headless_backend.hpp"

namespace corvane::testing {

// The shipped capability and the main window's definition, without embedded assets.
inline std::shared_ptr<fw::AppContext> test_context() {
  auto context = std::make_shared<fw::AppContext>();
  context->package = {"com.orvinta.corvane", "Corvane", "0.4.10", "corvane", "Orvinta", "test"};
  context->page_names = {"corvane-app", "__CORVANE_IPC__", "corvane", "__CORVANE_STYLE_NONCE__"};
  fw::WindowDefinition main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Corvane";
  main.width = 1400;
  main.height = 900;
  main.min_width = 1024;
  main.min_height = 640;
  main.visible = false;
  context->windows.push_back(main);
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/app/capabilities/default.json");
  std::stringstream text;
  text << in.rdbuf();
  auto capability = fw::parse_capability(nlohmann::json::parse(text.str()));
  if (!capability) throw std::runtime_error(capability.error());
  context->capability = *capability;
  for (const int size : {16, 32})
    context->default_window_icon.push_back({size, std::vector<std::uint8_t>(size * size * 4, 0xFF)});
  return context;
}

// The shipped context with the deep-link scheme the pages register.
inline std::shared_ptr<fw::AppContext> deep_link_test_context() {
  auto context = test_context();
  context->plugins["deep-link"]["protocols"] = fw::Json::parse(R"([{"name":"Corvane","schemes":["corvane"]}])");
  return context;
}

// A setup hook that opens only the main window, hidden.
inline Status open_hidden_main_window(fw::App& app) {
  fw::WindowDefinition main;
  main.label = "main";
  main.visible = false;
  return app.create_window(main);
}

class HeadlessApp {
 public:
  // `configure` registers handlers on the builder before it is built.
  explicit HeadlessApp(const std::function<void(fw::AppBuilder&)>& configure,
                       std::shared_ptr<const fw::AppContext> context = test_context()) {
    fw::AppBuilder builder([this] {
      auto backend = std::make_unique<fw::HeadlessBackend>();
      backend_ = backend.get();
      return backend;
    });
    builder.context(std::move(context));
    configure(builder);
    auto built = builder.build();
    if (!built) throw std::runtime_error(built.error());
    app_.emplace(*built);
  }

  // Starts the loop; the setup hook runs first inside it.
  void start(fw::RunEventHandler handler = {}) {
    exit_code_ = std::async(std::launch::async, [this, handler] { return fw::run_app(*app_, handler); });
    while (!backend_->loop_running() &&
           exit_code_.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
  }

  ~HeadlessApp() {
    if (exit_code_.valid() && exit_code_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      backend_->quit_loop(0);
      exit_code_.wait();
    }
  }

  // Waits for the loop to end and returns its exit code.
  int wait_for_exit(std::chrono::seconds limit = std::chrono::seconds(10)) {
    if (exit_code_.wait_for(limit) != std::future_status::ready) throw std::runtime_error("the app did not exit");
    return exit_code_.get();
  }

  // Lets everything queued on the main thread so far run.
  void settle() {
    backend_->on_main([] { return 0; });
  }

  fw::App& app() { return *app_; }
  fw::HeadlessBackend& backend() { return *backend_; }

  Result<fw::Json> invoke(const std::string& label, const std::string& command, fw::Json args = fw::Json::object(),
                          bool is_window = true, bool app_origin = true) {
    auto reply = backend_->invoke(label, command, std::move(args), is_window, app_origin);
    if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return fail("no reply within 10 s");
    return reply.get();
  }

 private:
  fw::HeadlessBackend* backend_ = nullptr;
  std::optional<fw::App> app_;
  std::future<int> exit_code_;
};

}  // namespace corvane::testing
