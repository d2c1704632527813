/*
 * Computes SHA-256 and HMAC digests through libgcrypt, converts bytes to hexadecimal and base64,
 * and draws random bytes from the kernel. The digest paths first go through a one-time library
 * setup, which has to finish before a digest handle is opened. HMAC is built from two runs of the
 * incremental hasher, while the one-shot hash bypasses it. Random bytes come from one loop that
 * reports errors as a status; a wrapper turns those into exceptions, and service tokens are built
 * on that wrapper.
 */
#include "platform/crypto.hpp"

#include <gcrypt.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace corvane {

void prepare_digests() {
  static std::once_flag prepared;
  // If the function throws, call_once leaves the flag unset, so the next caller tries the setup
  // again.
  std::call_once(prepared, [] {
    // WebKit may have set the library up in this process already; that happens once.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    // Besides comparing versions, this call starts libgcrypt's own initialisation, so it has to
    // precede the control calls below.
    if (gcry_check_version(GCRYPT_VERSION) == nullptr)
      throw std::runtime_error("libgcrypt is older than " GCRYPT_VERSION ", the version Corvane was built with");
    // Digests of public data only: no pool of locked memory is wanted.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

Sha256::Sha256() {
  prepare_digests();
  // When opening fails the constructor throws, so the destructor does not run and no handle is
  // left to close.
  if (const gcry_error_t error = gcry_md_open(&handle_, GCRY_MD_SHA256, 0); error != 0)
    throw std::runtime_error(std::string("SHA-256 is unavailable: ") + gcry_strerror(error));
}

Sha256::~Sha256() { gcry_md_close(handle_); }

void Sha256::update(std::span<const std::uint8_t> bytes) { gcry_md_write(handle_, bytes.data(), bytes.size()); }

void Sha256::update(std::string_view bytes) { gcry_md_write(handle_, bytes.data(), bytes.size()); }

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  // Finalises the hash and returns a pointer into the handle's own buffer, so the digest must be
  // copied out before the reset.
  const unsigned char* result = gcry_md_read(handle_, GCRY_MD_SHA256);
  std::copy_n(result, digest.size(), digest.begin());
  gcry_md_reset(handle_);
  return digest;
}

void Sha256::reset() { gcry_md_reset(handle_); }

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  prepare_digests();
  Sha256Digest digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
  // RFC 2104 over SHA-256's 64-byte block; a longer key is hashed first.
  constexpr std::size_t kBlock = 64;
  // Starts as zeros, which is the padding for short keys: a 20-byte key leaves 44 zero bytes, and
  // a 100-byte key becomes its 32-byte digest and 32 zeros. A key of exactly 64 bytes is used as
  // it is.
  std::array<std::uint8_t, kBlock> padded_key{};
  if (key.size() > kBlock) {
    const auto hashed = sha256(key);
    std::copy(hashed.begin(), hashed.end(), padded_key.begin());
  } else {
    std::copy(key.begin(), key.end(), padded_key.begin());
  }
  std::array<std::uint8_t, kBlock> pad{};
  Sha256 inner;
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = padded_key[i] ^ 0x36;
  inner.update(pad);
  inner.update(message);
  const Sha256Digest inner_digest = inner.finish();
  Sha256 outer;
  // Built again from padded_key, since `pad` still holds the inner mask.
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = padded_key[i] ^ 0x5c;
  outer.update(pad);
  outer.update(inner_digest);
  return outer.finish();
}

std::string to_lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decode_char(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits that are cut into four 6-bit indexes: 01 02 03 gives 0, 16, 8 and
    // 3, which is "AQID".
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  // One byte left fills two characters, the second with four zero bits at its end: FF gives
  // indexes 63 and 48, "/w==".
  if (rest == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text) {
  // Empty text passes and decodes to an empty vector, not to nothing.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        // Padding may stand only in the third and fourth places of the last group.
        if (!last || k < 2) return std::nullopt;
        ++padding;
        v[k] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      v[k] = decode_char(c);
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // The bits that padding leaves unused must be zero, so that no two texts decode to the same
    // bytes: "/w==" is taken, but "/x==" has index 49, whose low bit is set, and is refused.
    if (padding == 2 && (v[1] & 0x0F) != 0) return std::nullopt;
    if (padding == 1 && (v[2] & 0x03) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(bits));
  }
  return out;
}

Status read_random(std::span<std::uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom may deliver fewer bytes than asked, so the loop goes on from `done` until the span
    // is full.
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      // A signal arriving before any byte was delivered is no failure; the call is repeated.
      if (errno == EINTR) continue;
      return fail("getrandom", std::strerror(errno));
    }
    done += static_cast<size_t>(got);
  }
  return {};
}

void fill_random(std::span<std::uint8_t> out) {
  if (auto read = read_random(out); !read) {
    throw std::runtime_error("OS random source unavailable: " + read.error());
  }
}

std::string make_service_token() {
  std::array<std::uint8_t, 32> bytes{};
  fill_random(bytes);
  return to_lower_hex(bytes);
}

}  // namespace corvane
