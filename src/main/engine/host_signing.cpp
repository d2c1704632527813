/*
 * Signs a challenge with a secret kept in the OS keyring. The window and the challenge's form are
 * checked before the keyring is touched; then the secret is read, or created on first use, and the
 * HMAC returned as hex. The command wraps that work for answer_from_credential_store.
 */
#include "main/engine/host_signing.hpp"

#include <array>

#include "main/engine/credential_calls.hpp"
#include "main/engine/keyring_entries.hpp"
#include "main/shared/window_guard.hpp"
#include "platform/crypto.hpp"

namespace corvane {
namespace {

constexpr std::size_t kChallengeLength = 43;

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos; }

// The stored secret, or a new one stored first when there is none at all.
Result<std::string> host_secret(const CredentialEntry& entry, const RandomSource& random) {
  // A failed read must not look like an absent secret, or a new one would overwrite the secret the
  // engine already uses.
  auto stored = entry.read();
  if (!stored) return fail("could not read the Pellwick host secret", stored.error());
  if (*stored) {
    // A blank entry is reported, not replaced: only a wholly absent one leads to a new secret.
    if (is_blank(**stored)) return fail("the stored Pellwick host secret is empty");
    return std::move(**stored);
  }
  std::array<std::uint8_t, 32> bytes{};
  if (auto filled = random(bytes); !filled) return fail("could not generate a host secret", filled.error());
  std::string secret = to_lower_hex(bytes);
  // Stored before it is returned, so no signature is made with a secret the engine could not read.
  if (auto written = entry.write(secret); !written) {
    return fail("could not store the Pellwick host secret in the OS keyring", written.error());
  }
  return secret;
}

}  // namespace

bool is_engine_challenge(std::string_view challenge) {
  if (challenge.size() != kChallengeLength) return false;
  for (char c : challenge) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_';
    if (!allowed) return false;
  }
  return true;
}

Result<std::string> sign_pellwick_host_challenge(const std::string& window_label, const std::string& challenge,
                                                 const RandomSource& random) {
  if (auto allowed = require_main_window(window_label, "Pellwick host signing"); !allowed) return fail(allowed.error());
  if (!is_engine_challenge(challenge)) return fail("invalid Pellwick engine challenge");
  auto entry = host_secret_entry();
  if (!entry) return fail("could not access the OS keyring", entry.error());
  auto secret = host_secret(*entry, random);
  if (!secret) return fail(secret.error());
  // The key is the stored text itself: 32 random bytes become 64 hexadecimal characters, which are
  // not decoded back.
  return to_lower_hex(hmac_sha256(*secret, challenge));
}

void sign_pellwick_host_challenge_command(fw::App&, fw::InvokeMessage& message, HostChallengeArgs args) {
  // The closure owns its arguments, so it does not depend on this call's frame.
  answer_from_credential_store(message.command, message.responder, [args = std::move(args)]() -> Result<fw::Json> {
    auto signature = sign_pellwick_host_challenge(args.window, args.challenge, read_random);
    if (!signature) return fail(signature.error());
    return fw::Json(std::move(*signature));
  });
}

}  // namespace corvane
