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

struct gcry_md_handle;

namespace corvane {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Sets the digest library (libgcrypt, which WebKit maps into the process anyway) up once.
// main calls it before a second thread starts, as the library asks; every digest below
// calls it too, for programs that never run main's start.
void prepare_digests();

// SHA-256 over pieces fed one after another. Throws std::runtime_error when the library
// cannot give one, an invariant failure.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // The digest of everything fed since the last finish or reset; then starts over.
  Sha256Digest finish();
  // Forgets what was fed.
  void reset();

 private:
  gcry_md_handle* handle_ = nullptr;
};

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
