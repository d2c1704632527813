/*
 * Derives a plain file name from a suggested one and finds a path for it that is not taken. Both
 * steps work on text and file status alone; neither creates the file, so the caller reserves the
 * path it was given.
 */
#include "framework/download_target.hpp"

#include <system_error>

namespace corvane::fw {

std::string safe_download_name(std::string_view suggested) {
  const auto cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (char c : suggested) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Tested after trimming, so that ". " also ends up as "download".
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view name,
                                         const std::set<std::filesystem::path>& reserved) {
  const std::string text(name);
  // A leading dot belongs to the stem (".profile" has no extension).
  const auto dot = text.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  // "archive.tar.gz" splits into "archive.tar" and ".gz", so its second copy is "archive.tar
  // (1).gz".
  const std::string stem = has_extension ? text.substr(0, dot) : text;
  const std::string extension = has_extension ? text.substr(dot) : "";
  auto taken = [&reserved](const std::filesystem::path& path) {
    if (reserved.contains(path)) return true;
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still counts as taken.
    const auto type = std::filesystem::symlink_status(path, error).type();
    // An unreadable folder says nothing; the download itself then refuses to overwrite.
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
  };
  auto candidate = folder / text;
  for (int n = 1; taken(candidate); ++n) candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
  return candidate;
}

}  // namespace corvane::fw
