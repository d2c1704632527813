#pragma once
// Signing the engine's host-channel challenge with the host secret that the shell and the
// engine both read from the credential store.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "platform/result.hpp"

namespace corvane {

// Fills its bytes from a random source, or names why it could not.
using RandomSource = std::function<Status(std::span<std::uint8_t>)>;

// 43 characters of the unpadded base64url alphabet.
bool is_engine_challenge(std::string_view challenge);

// The HMAC-SHA-256 of `challenge` under the host secret, as 64 lowercase hexadecimal digits.
// The secret is created on the first signing and never changed afterwards.
Result<std::string> sign_pellwick_host_challenge(const std::string& window_label, const std::string& challenge,
                                                 const RandomSource& random);

struct HostChallengeArgs {
  std::string window;
  std::string challenge;
};

// sign_pellwick_host_challenge and sign_wendrel_host_challenge.
void sign_pellwick_host_challenge_command(fw::App& app, fw::InvokeMessage& message, HostChallengeArgs args);

}  // namespace corvane
