/*
 * Checks which bytes of a PE image authenticode_digest hashes and which images it refuses. The
 * expected value is a plain SHA-256 over hand-listed ranges, so the skipped parts are spelled out
 * independently of the code under test. The parameterized tests run for both the 32-bit and the
 * 64-bit layout, whose data directories start at different offsets. The last test damages one
 * valid signed image in a different way per case and expects no digest.
 */
#include "setup/authenticode.hpp"

#include <gtest/gtest.h>

#include "pe_fixture.hpp"

namespace corvane {
namespace {

using testing_support::kPeHeaderOffset;
using testing_support::make_unsigned_pe;
using testing_support::pe_directories_offset;
using testing_support::PeKind;
using testing_support::put_u32;
using testing_support::sign_pe;

// SHA-256 over the listed [from, to) ranges, concatenated.
Sha256Digest digest_of_ranges(const std::vector<std::uint8_t>& bytes,
                              std::initializer_list<std::pair<std::size_t, std::size_t>> ranges) {
  std::vector<std::uint8_t> kept;
  for (auto [from, to] : ranges) kept.insert(kept.end(), bytes.begin() + from, bytes.begin() + to);
  return sha256(kept);
}

class AuthenticodeKinds : public ::testing::TestWithParam<PeKind> {};

TEST_P(AuthenticodeKinds, SkipsChecksumAndCertificateEntryOfAnUnsignedImage) {
  const auto kind = GetParam();
  const auto image = make_unsigned_pe(kind);
  const std::size_t d = pe_directories_offset(kind);
  // The checksum lies 64 bytes into the optional header, which follows the 4-byte signature and
  // the 20-byte file header: 4 + 20 + 64 = 88, and its 4 bytes end at 92. The certificate entry is
  // the fifth 8-byte directory, so it covers d + 32 up to d + 40.
  EXPECT_EQ(
      authenticode_digest(image),
      digest_of_ranges(image, {{0, kPeHeaderOffset + 88}, {kPeHeaderOffset + 92, d + 32}, {d + 40, image.size()}}));
  EXPECT_NE(authenticode_digest(image), authenticode_digest(make_unsigned_pe(kind, 3))) << "content counts";
}

TEST_P(AuthenticodeKinds, SigningLeavesTheDigestUnchanged) {
  const auto kind = GetParam();
  const auto image = make_unsigned_pe(kind);
  const auto signed_image = sign_pe(image, kind);
  // Guards the comparison below: equal digests would prove nothing if signing had added no bytes.
  ASSERT_NE(signed_image.size(), image.size());
  EXPECT_EQ(authenticode_digest(signed_image), authenticode_digest(image));
  // Zero padding at the end of an unsigned image is excluded too.
  auto padded = image;
  padded.resize(padded.size() + 13, 0);
  EXPECT_EQ(authenticode_digest(padded), authenticode_digest(image));
}

TEST_P(AuthenticodeKinds, BytesAfterTheCertificateTableCount) {
  const auto kind = GetParam();
  const auto image = make_unsigned_pe(kind);
  auto signed_image = sign_pe(image, kind, 256);
  // The table is the last thing in the signed image and takes 256 bytes, so its start follows from
  // the size.
  const std::size_t table = signed_image.size() - 256;
  const std::size_t d = pe_directories_offset(kind);
  // A tail follows the table, so the padding before it is digested as it stands.
  signed_image.insert(signed_image.end(), {0, 0, 'T', 'A', 'I', 'L', 0});
  // Only the checksum, the directory entry and the table itself are left out. The tail's own last
  // zero is hashed too, because trailing zeros are not dropped once a table is present.
  EXPECT_EQ(authenticode_digest(signed_image), digest_of_ranges(signed_image, {{0, kPeHeaderOffset + 88},
                                                                               {kPeHeaderOffset + 92, d + 32},
                                                                               {d + 40, table},
                                                                               {table + 256, signed_image.size()}}));
  EXPECT_NE(authenticode_digest(signed_image), authenticode_digest(image));
}

INSTANTIATE_TEST_SUITE_P(Pe, AuthenticodeKinds, ::testing::Values(PeKind::Pe32, PeKind::Pe32Plus),
                         [](const auto& info) { return info.param == PeKind::Pe32 ? "Pe32" : "Pe32Plus"; });

TEST(Authenticode, InconsistentImagesHaveNoDigest) {
  const auto good = sign_pe(make_unsigned_pe(PeKind::Pe32Plus), PeKind::Pe32Plus, 64);
  const std::size_t d = pe_directories_offset(PeKind::Pe32Plus);
  const std::size_t table = good.size() - 64;
  ASSERT_TRUE(authenticode_digest(good));
  // The offsets sit right at the limits. Cutting to d + 39 removes the last byte of the
  // certificate entry. In "table past the end" the size becomes 64 + 1 = 65, one byte more than
  // the file holds. The values near 2^32 would look small again if offset and size were added in
  // 32 bits.
  const struct {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  } cases[] = {
      {"shorter than a DOS header", [](auto& b) { b.resize(63); }},
      {"no MZ", [](auto& b) { b[1] = 'X'; }},
      {"PE header offset past the end", [](auto& b) { put_u32(b, 60, static_cast<std::uint32_t>(b.size() - 2)); }},
      {"PE header offset near 2^32", [](auto& b) { put_u32(b, 60, 0xFFFFFFF0u); }},
      {"no PE signature", [](auto& b) { b[kPeHeaderOffset + 2] = 'X'; }},
      {"unknown optional header magic", [](auto& b) { b[kPeHeaderOffset + 24] = 0x07; }},
      {"directories past the end", [d](auto& b) { b.resize(d + 39); }},
      {"table offset without size", [d](auto& b) { put_u32(b, d + 36, 0); }},
      {"table size without offset", [d](auto& b) { put_u32(b, d + 32, 0); }},
      {"table inside the headers", [d](auto& b) { put_u32(b, d + 32, static_cast<std::uint32_t>(d + 39)); }},
      {"table past the end",
       [d, table](auto& b) { put_u32(b, d + 36, static_cast<std::uint32_t>(b.size() - table + 1)); }},
      {"table size that wraps", [d](auto& b) { put_u32(b, d + 36, 0xFFFFFFFFu); }},
  };
  for (const auto& c : cases) {
    // Damage is done to a fresh copy, so no case inherits the change of the one before.
    auto damaged = good;
    c.damage(damaged);
    EXPECT_FALSE(authenticode_digest(damaged)) << c.name;
  }
}

}  // namespace
}  // namespace corvane
