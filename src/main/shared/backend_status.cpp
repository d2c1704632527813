/*
 * Keeps the latest start-up status for readers who ask and sends each change to the page as an
 * event. Both emit functions go through publish_status, so the stored status and the event carry
 * the same values.
 */
#include "main/shared/backend_status.hpp"

namespace corvane {

nlohmann::ordered_json backend_status_json(const BackendStatus& status) {
  nlohmann::ordered_json json;
  json["ready"] = status.ready;
  json["phase"] = status.phase;
  // Without an error the key is left out, not set to null.
  if (status.error) json["error"] = *status.error;
  return json;
}

std::string serialize_backend_status(const BackendStatus& status) {
  // An error text may hold invalid UTF-8; the replace handler substitutes it where the default
  // would throw.
  return backend_status_json(status).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

BackendStatus read_backend_status(const BackendState& state) {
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

namespace {

void publish_status(fw::App& app, const BackendStatus& status) {
  // Stored before the event goes out, and unlocked by then, so a listener can read the new status
  // back without blocking. With no managed state only the event is sent.
  if (auto* state = app.try_state<BackendState>()) {
    std::lock_guard lock(state->mutex);
    state->status = status;
  }
  app.emit("backend-status", backend_status_json(status));
}

}  // namespace

void emit_backend_status(fw::App& app, bool ready, const std::string& phase) {
  publish_status(app, BackendStatus{ready, phase, std::nullopt});
}

void emit_backend_failure(fw::App& app, const std::string& error) {
  publish_status(app, BackendStatus{false, "Services stopped", error});
}

}  // namespace corvane
