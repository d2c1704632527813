/*
 * Turns manifest text into entries, and a manifest path into the names that lead to a file below
 * dist. Parsing is all or nothing: the first malformed entry fails the whole text, so the result
 * is the full list in manifest order or one error. An entry's path is stored as written and not
 * judged here; confined_path_parts does that separately.
 */
#include "setup/bundle_manifest_reader.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace corvane {

Result<std::vector<BundleManifestEntry>> parse_bundle_manifest(std::string_view text) {
  // The parser would skip a byte-order mark; a manifest must not start with one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return fail(
        "The bundle manifest is unreadable (parse error at line 1, column 1: unexpected byte-order mark). "
        "Reinstall Corvane.");
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {  // a syntax error, or a number too large for any type
    std::string message = error.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (message.starts_with("[")) {
      const auto end = message.find("] ");
      if (end != std::string::npos) message.erase(0, end + 2);
    }
    return fail("The bundle manifest is unreadable (" + message + "). Reinstall Corvane.");
  }
  if (!document.is_object()) return fail("The bundle manifest has no file list. Reinstall Corvane.");
  const auto files = document.find("files");
  if (files == document.end() || !files->is_array()) {
    return fail("The bundle manifest has no file list. Reinstall Corvane.");
  }
  std::vector<BundleManifestEntry> entries;
  entries.reserve(files->size());
  for (const auto& item : *files) {
    const auto malformed = [] { return fail("The bundle manifest has a malformed entry. Reinstall Corvane."); };
    if (!item.is_object()) return malformed();
    const auto path = item.find("path");
    const auto size = item.find("size");
    const auto sha256 = item.find("sha256");
    if (path == item.end() || !path->is_string()) return malformed();
    // A whole number without a sign is held as unsigned, so 12 passes while -1, 12.0 and a value
    // beyond 64 bits are malformed.
    if (size == item.end() || !size->is_number_unsigned()) return malformed();
    if (sha256 == item.end() || !sha256->is_string()) return malformed();
    BundleManifestEntry entry;
    entry.path = path->get<std::string>();
    entry.size = size->get<std::uint64_t>();
    entry.sha256 = sha256->get<std::string>();
    // Optional, unlike the three fields above: absent or not a string leaves authenticode_sha256
    // empty and the entry valid.
    const auto authenticode = item.find("authenticodeSha256");
    if (authenticode != item.end() && authenticode->is_string())
      entry.authenticode_sha256 = authenticode->get<std::string>();
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::vector<std::string>> confined_path_parts(const std::string& manifest_path) {
  std::string relative = manifest_path;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (relative.starts_with('/')) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= relative.size()) {
    auto end = relative.find('/', start);
    // The last part runs to the end of the text; start then becomes size + 1, which ends the loop.
    // "lib\x/./y.js" gives "lib", "x", "y.js".
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(start, end - start);
    // Refused wherever it stands, even in "a/../b", which would stay inside. Whole parts are
    // compared, so a name like "a..b" passes.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  // "" and "./" hold no name at all and would lead to dist itself.
  if (parts.empty()) return std::nullopt;
  return parts;
}

}  // namespace corvane
