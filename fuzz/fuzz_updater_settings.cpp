// The updater settings file of test builds, on any bytes it holds: settings that read are
// https and re-encode to a file that reads the same.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "updater/settings.hpp"

// Input that is refused ends the run early, after a check on its error text. Input that is
// accepted makes a round trip: parse, rebuild as JSON, parse again, compare field by field.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto settings = corvane::parse_updater_settings(fuzz::text_of(data, size));
  if (!settings) {
    fuzz::require(settings.error().starts_with("the updater settings file"), "a refusal names the settings file");
    return 0;
  }
  fuzz::require(settings->base_url.starts_with("https://"), "the base URL is https");
  // Starts as an explicit array, so settings with no keys write [] and not null.
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& key : settings->trusted_keys)
    keys.push_back({{"keyId", key.key_id}, {"publicKey", key.public_key_base64}});
  // The member names must be the ones the parser reads, or the second parse would not see the same
  // settings.
  const nlohmann::json file = {{"baseUrl", settings->base_url},
                               {"signatureContext", settings->signature_context},
                               {"caBundle", settings->ca_bundle_path},
                               {"trustedKeys", keys},
                               {"readTimeoutMs", settings->read_timeout.count()}};
  const auto again = corvane::parse_updater_settings(file.dump());
  // Must come before the comparison, which dereferences the second result.
  fuzz::require(again.has_value(), "settings that read re-encode to a file that reads");
  // Comparing the key counts here keeps the loop's index valid in both lists; with 2 keys against
  // 3, the loop never starts.
  bool same = again->base_url == settings->base_url && again->signature_context == settings->signature_context &&
              again->ca_bundle_path == settings->ca_bundle_path && again->read_timeout == settings->read_timeout &&
              again->trusted_keys.size() == settings->trusted_keys.size();
  for (std::size_t i = 0; same && i < again->trusted_keys.size(); ++i) {
    same = again->trusted_keys[i].key_id == settings->trusted_keys[i].key_id &&
           again->trusted_keys[i].public_key_base64 == settings->trusted_keys[i].public_key_base64;
  }
  fuzz::require(same, "settings re-encode to a file that reads the same");
  return 0;
}
