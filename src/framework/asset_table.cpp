/*
 * Looks assets up by binary search, so the list must stay sorted by key; an absent key gives null.
 */
#include "framework/asset_table.hpp"

#include <algorithm>

namespace corvane::fw {

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(assets.begin(), assets.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it == assets.end() || it->key != key) return nullptr;
  return &*it;
}

}  // namespace corvane::fw
