#pragma once
// Start-up progress as the front end sees it.
#include <mutex>
#include <string>

#include "framework/app.hpp"

namespace corvane {

struct BackendStatus {
  bool ready = false;
  std::string phase = "Starting";
};

struct BackendState {
  std::mutex mutex;
  BackendStatus status;
  // Start-up will go no further: it failed, or the backend thread has ended.
  bool startup_ended = false;
};

// Compact, `ready` first.
std::string serialize_backend_status(const BackendStatus& status);
nlohmann::ordered_json backend_status_json(const BackendStatus& status);

// Updates the managed state, then emits "backend-status" to every webview and listener.
void emit_backend_status(fw::App& app, bool ready, const std::string& phase);

BackendStatus read_backend_status(const BackendState& state);

// Marks the managed BackendState, when there is one.
void mark_startup_ended(fw::App& app);
bool startup_ended(const BackendState& state);

}  // namespace corvane
