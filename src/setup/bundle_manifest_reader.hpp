#pragma once
// Reading bundle-manifest.json: its entries, and where each of their paths leads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace corvane {

struct BundleManifestEntry {
  std::string path;  // relative to dist; either separator
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<std::string> authenticode_sha256;
};

// The entries of a manifest text, or the error the check reports for it.
Result<std::vector<BundleManifestEntry>> parse_bundle_manifest(std::string_view text);

// The parts of a manifest path (either separator), or nothing when it could reach outside
// dist: an absolute path or one that holds "..".
std::optional<std::vector<std::string>> confined_path_parts(const std::string& manifest_path);

}  // namespace corvane
