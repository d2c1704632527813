/*
 * Queues credential-store work on one shared lane and sends each body's result or failure to its
 * responder.
 */
#include "main/engine/credential_calls.hpp"

#include "framework/command_failure.hpp"
#include "framework/serial_lane.hpp"

namespace corvane {
namespace {

fw::SerialLane& credential_lane() {
  static auto* lane = new fw::SerialLane();  // a call still waiting at exit may outlive main
  return *lane;
}

}  // namespace

void answer_from_credential_store(const std::string& command, std::shared_ptr<fw::Responder> responder,
                                  std::function<Result<fw::Json>()> body) {
  // The lambda holds its own command, responder and body, because the caller's arguments may be
  // gone when the lane runs it.
  credential_lane().post([command, responder = std::move(responder), body = std::move(body)] {
    try {
      responder->reply(body());
    } catch (...) {
      fw::reject_failed_command(command, *responder);
    }
  });
}

}  // namespace corvane
