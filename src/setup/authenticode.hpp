#pragma once
// The Authenticode-style digest of a PE file: SHA-256 over the file without its checksum,
// its certificate-table directory entry, the certificate table and, when nothing follows
// the table, the zero padding before it, so signing a file leaves the digest unchanged.
#include <optional>
#include <span>
#include <cstdint>

#include "platform/crypto.hpp"

namespace corvane {

// Nothing when the bytes are not a PE32 or PE32+ image with a consistent certificate table.
std::optional<Sha256Digest> authenticode_digest(std::span<const std::uint8_t> file);

}  // namespace corvane
