#pragma once
// The front end's files as the build embeds them: brotli-compressed, looked up by key.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::fw {

struct EmbeddedAsset {
  std::string key;                           // URL path with a leading "/"
  std::span<const std::uint8_t> compressed;  // brotli
  std::size_t size = 0;                      // uncompressed
};

struct AssetTable {
  std::vector<EmbeddedAsset> assets;  // sorted by key
  const EmbeddedAsset* find(std::string_view key) const;
};

}  // namespace corvane::fw
