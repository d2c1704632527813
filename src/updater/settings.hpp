#pragma once
// What a deployment chooses for the updater: where it asks, whom it trusts.
#include "platform/result.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TrustedUpdateKey {
  std::string key_id;
  std::string public_key_base64;  // DER SubjectPublicKeyInfo of an Ed25519 key
};

struct UpdaterSettings {
  std::string base_url;  // https, trailing "/" removed before use
  std::vector<TrustedUpdateKey> trusted_keys;
  std::string signature_context;  // signed in front of the payload
  std::string ca_bundle_path;     // PEM roots for the server's certificate
  // The longest any read from the update server may wait; tests lower it.
  std::chrono::milliseconds read_timeout = std::chrono::seconds(60);
};

// The values compiled into this build.
UpdaterSettings built_in_updater_settings();

// Reads a settings file: {"baseUrl", "trustedKeys": [{"keyId", "publicKey"}],
// "signatureContext", "caBundle"[, "readTimeoutMs"]}.
Result<UpdaterSettings> parse_updater_settings(std::string_view text);

}  // namespace corvane
