// The installation's bundle-manifest.json reader, on any bytes a damaged or altered
// installation holds: a manifest that reads re-encodes to the same entries, every refusal
// is one of the repair texts, and no path it lets through can leave the installation.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "platform/env.hpp"
#include "setup/bundle_manifest_reader.hpp"

namespace {

bool same_entries(const std::vector<corvane::BundleManifestEntry>& a,
                  const std::vector<corvane::BundleManifestEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].sha256 != b[i].sha256 ||
        a[i].authenticode_sha256 != b[i].authenticode_sha256)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text_of(data, size);
  // The check reads only manifests that are UTF-8.
  if (!corvane::is_valid_utf8(text)) return 0;
  const auto entries = corvane::parse_bundle_manifest(text);
  if (!entries) {
    fuzz::require(
        entries.error().starts_with("The bundle manifest ") && entries.error().ends_with(" Reinstall Corvane."),
        "a refused manifest gets a repair text");
    return 0;
  }

  nlohmann::json files = nlohmann::json::array();
  for (const auto& entry : *entries) {
    nlohmann::json item = {{"path", entry.path}, {"size", entry.size}, {"sha256", entry.sha256}};
    if (entry.authenticode_sha256) item["authenticodeSha256"] = *entry.authenticode_sha256;
    files.push_back(std::move(item));

    if (const auto parts = corvane::confined_path_parts(entry.path)) {
      fuzz::require(!parts->empty(), "a confined path names a file");
      for (const auto& part : *parts) {
        fuzz::require(!part.empty() && part != "." && part != "..", "a confined path has no empty, . or .. part");
        fuzz::require(part.find_first_of("/\\") == std::string::npos, "a part holds no separator");
      }
    }
  }
  const auto again = corvane::parse_bundle_manifest(nlohmann::json{{"files", files}}.dump());
  fuzz::require(again && same_entries(*again, *entries), "a manifest that reads re-encodes to the same entries");
  return 0;
}
