/*
 * Hashes a PE image without the parts that signing rewrites. Header offsets are bounds-checked
 * before the bytes behind them are read, then the ranges between the gaps go to one hasher in file
 * order. Malformed input gives nullopt.
 */
#include "setup/authenticode.hpp"

#include "platform/crypto.hpp"

namespace corvane {
namespace {

// Little-endian and unchecked: the caller ensures that at + 4 is within the bytes.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::uint16_t read_u16(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

std::optional<Sha256Digest> authenticode_digest(std::span<const std::uint8_t> file) {
  // 64-bit offsets throughout: E, C and S come from the file and may be near 2^32.
  const std::uint64_t length = file.size();
  if (length < 64 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  const std::uint64_t pe = read_u32(file, 60);
  if (pe + 4 > length || file[pe] != 'P' || file[pe + 1] != 'E' || file[pe + 2] != 0 || file[pe + 3] != 0) {
    return std::nullopt;
  }
  if (pe + 26 > length) return std::nullopt;
  const std::uint16_t magic = read_u16(file, pe + 24);
  std::uint64_t directories;
  if (magic == 0x20B) {
    // 24 skips the 4-byte signature and 20-byte COFF header; the directories start 112 bytes into
    // a PE32+ optional header, 96 into a PE32 one.
    directories = pe + 24 + 112;
  } else if (magic == 0x10B) {
    directories = pe + 24 + 96;
  } else {
    return std::nullopt;
  }
  if (directories + 40 > length) return std::nullopt;
  // Entries take 8 bytes, so the fifth, the certificate table, is at 32: file offset, then size.
  const std::uint64_t table = read_u32(file, directories + 32);
  const std::uint64_t table_size = read_u32(file, directories + 36);
  if ((table == 0) != (table_size == 0)) return std::nullopt;

  std::uint64_t main_end;
  std::uint64_t tail_begin = length;
  if (table != 0) {
    if (table < directories + 40 || table + table_size > length || pe + 92 > length) return std::nullopt;
    main_end = table;
    tail_begin = table + table_size;
  } else {
    if (pe + 92 > length) return std::nullopt;
    main_end = length;
  }
  // Holds for an unsigned file too: 1001 bytes ending in a nonzero one, zero-padded to 1008 before
  // a table is appended, hash as 1001 either way.
  if (tail_begin == length) {
    while (main_end > directories + 40 && file[main_end - 1] == 0) --main_end;
  }

  Sha256 hasher;
  auto add = [&](std::uint64_t from, std::uint64_t to) {
    if (to > from) hasher.update(file.subspan(from, to - from));
  };
  add(0, pe + 88);
  add(pe + 92, directories + 32);
  add(directories + 40, main_end);
  add(tail_begin, length);
  return hasher.finish();
}

}  // namespace corvane
