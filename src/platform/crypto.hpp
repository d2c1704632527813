#pragma once
// Digests, encodings and OS random bytes used across the shell.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace corvane {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// HMAC-SHA-256 (RFC 2104).
Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

std::string to_lower_hex(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict standard base64 (RFC 4648 alphabet, padding required, no white space,
// unused bits zero); nothing when the text is not exactly that.
std::optional<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text);

// OS random bytes, or the random source's error text.
Status read_random(std::span<std::uint8_t> out);

// OS random bytes. Their absence is an invariant failure: throws std::runtime_error.
void fill_random(std::span<std::uint8_t> out);

// 32 random bytes as 64 lowercase hexadecimal digits.
std::string make_service_token();

}  // namespace corvane
