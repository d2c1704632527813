// The engine's health reply as discovery reads it, on any body a local peer on the port
// sends: the status follows the reply's own rules (compatible only when healthy with
// protocol 1, a reason whenever it is not compatible), it is JSON the front end reads,
// and it re-encodes to a reply that gives the same status.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "main/engine/engine_discovery.hpp"

namespace {

bool same_status(const corvane::EngineStatus& a, const corvane::EngineStatus& b) {
  return a.available == b.available && a.compatible == b.compatible && a.version == b.version &&
         a.protocol == b.protocol && a.reason == b.reason && a.host_url == b.host_url &&
         a.foreign_engine == b.foreign_engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint16_t port = 8767;
  const auto reply = corvane::read_health_reply(fuzz::text_of(data, size));
  const auto status = corvane::engine_status_for(reply, port);

  fuzz::require(status.host_url == "ws://127.0.0.1:8767/pellwick/v1/host", "the host URL is the port's");
  fuzz::require(!status.compatible || (status.available && status.protocol == 1u && !status.reason),
                "compatible only when healthy with protocol 1, and then without a reason");
  fuzz::require(status.compatible || status.reason, "a status that is not compatible says why");
  const auto shown = nlohmann::json::parse(corvane::engine_status_json(status).dump(), nullptr, false);
  fuzz::require(shown.is_object() && shown.size() == 7, "the front end gets the status as a JSON object");

  std::optional<nlohmann::json> again;
  if (reply) {
    again = nlohmann::json{{"healthy", status.available}};
    if (status.version) (*again)["version"] = *status.version;
    if (status.protocol) (*again)["protocol"] = *status.protocol;
  }
  fuzz::require(same_status(corvane::engine_status_for(again, port), status),
                "the status re-encodes to a reply that gives the same status");
  return 0;
}
