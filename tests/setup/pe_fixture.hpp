#pragma once
// Synthetic PE32 / PE32+ images, small but laid out like the real thing: DOS header,
// "PE\0\0", COFF header, optional header with its checksum and 16 data directories.
#include <cstdint>
#include <vector>

namespace corvane::testing_support {

inline constexpr std::uint32_t kPeHeaderOffset = 0x80;

enum class PeKind { Pe32, Pe32Plus };

// The offset of the data directories for the kind.
std::uint32_t pe_directories_offset(PeKind kind);

// An unsigned image: its certificate-table entry is zero, it ends with a non-zero byte.
std::vector<std::uint8_t> make_unsigned_pe(PeKind kind, std::uint8_t seed = 1);

// What a signing tool does: new checksum, zero padding to a multiple of 8, the certificate
// table appended and named in the directory entry.
std::vector<std::uint8_t> sign_pe(std::vector<std::uint8_t> image, PeKind kind, std::size_t certificate_size = 300);

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

}  // namespace corvane::testing_support
