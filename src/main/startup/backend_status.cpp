/*
 * Keeps the start-up status under one mutex and announces each change as an event. Without a
 * managed BackendState nothing is stored, but the event still goes out.
 */
#include "main/startup/backend_status.hpp"

namespace corvane {

nlohmann::ordered_json backend_status_json(const BackendStatus& status) {
  nlohmann::ordered_json json;
  json["ready"] = status.ready;
  json["phase"] = status.phase;
  return json;
}

std::string serialize_backend_status(const BackendStatus& status) {
  // Invalid UTF-8 in the phase is replaced; the default handler would throw.
  return backend_status_json(status).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

BackendStatus read_backend_status(const BackendState& state) {
  // The mutex is not mutable, so locking a const state needs the cast.
  std::lock_guard lock(const_cast<std::mutex&>(state.mutex));
  return state.status;
}

void mark_startup_ended(fw::App& app) {
  if (auto* state = app.try_state<BackendState>()) {
    std::lock_guard lock(state->mutex);
    state->startup_ended = true;
  }
}

bool startup_ended(const BackendState& state) {
  std::lock_guard lock(const_cast<std::mutex&>(state.mutex));
  return state.startup_ended;
}

void emit_backend_status(fw::App& app, bool ready, const std::string& phase) {
  const BackendStatus status{ready, phase};
  if (auto* state = app.try_state<BackendState>()) {
    std::lock_guard lock(state->mutex);
    state->status = status;
  }
  // Emitted after the lock is released, so a listener can read the state.
  app.emit("backend-status", backend_status_json(status));
}

}  // namespace corvane
