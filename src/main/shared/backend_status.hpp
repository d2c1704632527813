#pragma once
// Start-up progress as the front end sees it.
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.hpp"

namespace corvane {

struct BackendStatus {
  bool ready = false;
  std::string phase = "Starting";
  // Set once a service has stopped after "Ready": what the page shows instead of waiting.
  std::optional<std::string> error;
};

struct BackendState {
  std::mutex mutex;
  BackendStatus status;
  // Start-up will go no further: it failed, or the backend thread has ended.
  bool startup_ended = false;
};

// Compact, `ready` first, then `phase`, then `error` when there is one.
std::string serialize_backend_status(const BackendStatus& status);
nlohmann::ordered_json backend_status_json(const BackendStatus& status);

// Updates the managed state, then emits "backend-status" to every webview and listener.
void emit_backend_status(fw::App& app, bool ready, const std::string& phase);
// The same for a service that stopped after "Ready": not ready, phase "Services stopped",
// and the error text.
void emit_backend_failure(fw::App& app, const std::string& error);

BackendStatus read_backend_status(const BackendState& state);

// Marks the managed BackendState, when there is one.
void mark_startup_ended(fw::App& app);
bool startup_ended(const BackendState& state);

}  // namespace corvane
