#pragma once
// The IPC message model: what a page's invoke call becomes on the native side.
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.hpp"

namespace corvane::fw {

// Ordered, so replies keep the key order their records specify.
using Json = nlohmann::ordered_json;

struct WebviewInfo {
  std::string label;
  bool is_window = true;    // the webview of a window (not a child webview)
  bool app_origin = false;  // showing a page of the application's own origin
};

// Sends exactly one reply; later ones are dropped. A responder dropped without a reply
// rejects, so a page's promise never hangs.
class Responder {
 public:
  using Sink = std::function<void(Result<Json>)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  ~Responder() {
    if (!replied_.exchange(true) && sink_) sink_(fail("the command ended without a reply"));
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void reply(Result<Json> result) {
    if (replied_.exchange(true)) return;
    sink_(std::move(result));
  }
  void resolve(Json value) { reply(std::move(value)); }
  void reject(std::string message) { reply(fail(std::move(message))); }
  bool replied() const { return replied_.load(); }

 private:
  Sink sink_;
  std::atomic<bool> replied_{false};
};

struct InvokeMessage {
  std::string command;
  Json args = Json::object();
  WebviewInfo webview;
  std::shared_ptr<Responder> responder;
};

}  // namespace corvane::fw
