#pragma once
// Where a download the page starts is saved: its suggested name, made safe, in the
// download folder, never over a file that is already there.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace corvane::fw {

// The last path segment of the suggested name without control characters; "download"
// when nothing usable is left.
std::string safe_download_name(std::string_view suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext", … that names nothing in folder
// and is not reserved (by a download still under way).
std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view name,
                                         const std::set<std::filesystem::path>& reserved = {});

}  // namespace corvane::fw
