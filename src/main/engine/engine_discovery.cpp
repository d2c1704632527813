/*
 * Turns the engine's health reply into an EngineStatus and that into JSON, and builds or reads the
 * loopback addresses involved. read_health_reply parses the body; engine_status_for takes an
 * optional of that kind, where empty means the engine did not respond.
 */
#include "main/engine/engine_discovery.hpp"

#include "main/engine/engine_port.hpp"

namespace corvane {
namespace {

constexpr std::string_view kLoopbackHttp = "http://127.0.0.1:";

}  // namespace

nlohmann::ordered_json engine_status_json(const EngineStatus& status) {
  nlohmann::ordered_json json;
  json["available"] = status.available;
  json["compatible"] = status.compatible;
  // Absent values are written as null, so the object has the same seven keys whatever the status.
  json["version"] = status.version ? nlohmann::ordered_json(*status.version) : nlohmann::ordered_json(nullptr);
  json["protocol"] = status.protocol ? nlohmann::ordered_json(*status.protocol) : nlohmann::ordered_json(nullptr);
  json["reason"] = status.reason ? nlohmann::ordered_json(*status.reason) : nlohmann::ordered_json(nullptr);
  json["host_url"] = status.host_url;
  json["foreign_engine"] = status.foreign_engine;
  return json;
}

std::string engine_host_url(std::uint16_t port) {
  return "ws://127.0.0.1:" + std::to_string(port) + "/pellwick/v1/host";
}

std::optional<std::uint16_t> loopback_base_port(std::string_view base_url) {
  if (!base_url.starts_with(kLoopbackHttp)) return std::nullopt;
  return parse_port_digits(base_url.substr(kLoopbackHttp.size()));
}

std::optional<nlohmann::json> read_health_reply(std::string_view body) {
  // With exceptions turned off, malformed text comes back as a discarded value. A bare null is
  // valid JSON and is returned, and engine_status_for then reports it as not healthy.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

EngineStatus engine_status_for(const std::optional<nlohmann::json>& reply, std::uint16_t port) {
  EngineStatus status;
  status.host_url = engine_host_url(port);
  if (!reply) {
    status.reason = "Pellwick engine is not responding on localhost:" + std::to_string(port);
    return status;
  }
  const std::string not_healthy = "Pellwick engine health check did not report healthy";
  if (!reply->is_object()) {
    status.reason = not_healthy;
    return status;
  }
  // Version and protocol are read before the health test, so an unhealthy engine still shows them.
  // A version that is not a string is left unset.
  if (auto version = reply->find("version"); version != reply->end() && version->is_string()) {
    status.version = version->get<std::string>();
  }
  if (auto protocol = reply->find("protocol"); protocol != reply->end()) {
    if (protocol->is_number_unsigned()) {
      status.protocol = protocol->get<std::uint64_t>();
    } else if (protocol->is_number_integer() && protocol->get<std::int64_t>() >= 0) {
      status.protocol = static_cast<std::uint64_t>(protocol->get<std::int64_t>());
    }
  }
  auto healthy = reply->find("healthy");
  // Only a JSON true counts; 1 or "true" is treated as not healthy.
  if (healthy == reply->end() || !healthy->is_boolean() || !healthy->get<bool>()) {
    status.reason = not_healthy;
    return status;
  }
  status.available = true;
  // An empty optional never equals 1, so a healthy reply without a protocol is available but not
  // compatible, just like one with protocol 2.
  if (status.protocol == 1u) {
    status.compatible = true;
  } else {
    status.reason = "Pellwick protocol mismatch (expected 1)";
  }
  return status;
}

}  // namespace corvane
