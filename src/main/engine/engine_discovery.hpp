#pragma once
// What the shell reads of the Pellwick engine to find it: the loopback port of its endpoint
// record's baseUrl, and its health reply, as the status the front end gets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane {

struct EngineStatus {
  bool available = false;
  bool compatible = false;
  std::optional<std::string> version;
  std::optional<std::uint64_t> protocol;
  std::optional<std::string> reason;
  std::string host_url;
  bool foreign_engine = false;
};

// Keys in the order the front end reads them.
nlohmann::ordered_json engine_status_json(const EngineStatus& status);

// "ws://127.0.0.1:{port}/pellwick/v1/host"
std::string engine_host_url(std::uint16_t port);

// The port of "http://127.0.0.1:{port}" with nothing after the port.
std::optional<std::uint16_t> loopback_base_port(std::string_view base_url);

// A health reply's body as JSON; nothing when it is not JSON text.
std::optional<nlohmann::json> read_health_reply(std::string_view body);

// The status of a health reply (none: no reply) for an engine on `port`; foreign false.
EngineStatus engine_status_for(const std::optional<nlohmann::json>& reply, std::uint16_t port);

}  // namespace corvane
