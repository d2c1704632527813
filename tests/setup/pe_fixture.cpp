/*
 * Builds PE images byte by byte: make_unsigned_pe fills a buffer and overwrites just a few header
 * fields, and sign_pe turns such an image into a signed-looking one. Both find the data
 * directories through pe_directories_offset, so sign_pe must get the kind the image was made with.
 */
#include "pe_fixture.hpp"

namespace corvane::testing_support {

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t pe_directories_offset(PeKind kind) {
  return kPeHeaderOffset + 24 + (kind == PeKind::Pe32Plus ? 112 : 96);
}

std::vector<std::uint8_t> make_unsigned_pe(PeKind kind, std::uint8_t seed) {
  const std::uint32_t directories = pe_directories_offset(kind);
  std::vector<std::uint8_t> image(directories + 16 * 8 + 700);
  // Setting the lowest bit keeps each filler byte non-zero, so the zero padding added by sign_pe
  // can be told from the content.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 31 + seed) | 1);
  image[0] = 'M';
  image[1] = 'Z';
  put_u32(image, 60, kPeHeaderOffset);
  image[kPeHeaderOffset] = 'P';
  image[kPeHeaderOffset + 1] = 'E';
  image[kPeHeaderOffset + 2] = 0;
  image[kPeHeaderOffset + 3] = 0;
  const std::uint16_t magic = kind == PeKind::Pe32Plus ? 0x20B : 0x10B;
  image[kPeHeaderOffset + 24] = static_cast<std::uint8_t>(magic & 0xFF);
  image[kPeHeaderOffset + 25] = static_cast<std::uint8_t>(magic >> 8);
  put_u32(image, kPeHeaderOffset + 88, 0x1234);  // checksum
  put_u32(image, directories + 32, 0);           // certificate table: none
  put_u32(image, directories + 36, 0);
  return image;
}

std::vector<std::uint8_t> sign_pe(std::vector<std::uint8_t> image, PeKind kind, std::size_t certificate_size) {
  const std::uint32_t directories = pe_directories_offset(kind);
  put_u32(image, kPeHeaderOffset + 88, 0xBEEF);
  while (image.size() % 8 != 0) image.push_back(0);
  // Padding is done, so the table starts on a multiple of 8: a PE32+ image of 1092 bytes puts it
  // at 1096.
  const auto table = static_cast<std::uint32_t>(image.size());
  for (std::size_t i = 0; i < certificate_size; ++i) image.push_back(static_cast<std::uint8_t>(0xA0 + i % 7));
  put_u32(image, directories + 32, table);
  put_u32(image, directories + 36, static_cast<std::uint32_t>(certificate_size));
  return image;
}

}  // namespace corvane::testing_support
