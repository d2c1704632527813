// The engine's discovery record (pellwick-endpoint.json, and seldane-endpoint.json read
// the same way) on any bytes the family folder holds: a port is found only behind exactly
// "http://127.0.0.1:", and it re-encodes to a record that gives the same port.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "lumvale_paths/endpoint_records.hpp"
#include "main/engine/engine_discovery.hpp"
#include "platform/env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto base_url = corvane::endpoint_record_base_url(fuzz::text_of(data, size));
  if (!base_url) return 0;
  // Discovery takes the text as it is; the Seldane URL trimmed.
  for (const std::string candidate : {*base_url, std::string(corvane::trim_white_space(*base_url))}) {
    const auto port = corvane::loopback_base_port(candidate);
    if (!port) continue;
    fuzz::require(*port != 0, "a port is never 0");
    const std::string_view after = std::string_view(candidate).substr(std::string_view("http://127.0.0.1:").size());
    fuzz::require(candidate.starts_with("http://127.0.0.1:") && !after.empty() &&
                      after.find_first_not_of("+0123456789") == std::string_view::npos,
                  "a port is read only from digits right behind http://127.0.0.1:");
    const auto record = nlohmann::json{{"baseUrl", "http://127.0.0.1:" + std::to_string(*port)}}.dump();
    const auto again = corvane::endpoint_record_base_url(record);
    fuzz::require(again && corvane::loopback_base_port(*again) == port,
                  "the port re-encodes to a record that gives the same port");
  }
  return 0;
}
