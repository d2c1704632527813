#pragma once
#include "platform/url_encoding.hpp"
// Fetching the installer that a verified manifest names, and proving it is that one.
#include "platform/result.hpp"
#include "updater/manifest.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace corvane {

struct UpdateProgress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;  // Content-Length, 0 when absent or unreadable
  bool operator==(const UpdateProgress&) const = default;
};

nlohmann::ordered_json to_json(const UpdateProgress& progress);

inline constexpr std::size_t kDownloadPieceSize = 65'536;
inline constexpr std::uint64_t kProgressStep = 262'144;

// $XDG_CACHE_HOME/lumvale-updates/corvane (else under $HOME/.cache).
Result<std::filesystem::path> installer_download_folder();

std::string installer_address(const UpdaterSettings& settings, std::string_view file);
// The target with its extension replaced by "part".
std::filesystem::path partial_download_path(const std::filesystem::path& target);

// A Content-Length value as a decimal number (an optional leading "+"), else 0.
std::uint64_t read_content_length(const std::optional<std::string>& value);

// Streams the body through one 65,536-byte buffer into the partial file, reporting
// progress every 256 KiB and when the total is reached, then renames it to the target.
// A body longer than expected_size is cut off, its partial file deleted, and refused
// with the size text.
std::expected<void, UpdateError> download_installer(const UpdaterSettings& settings, const std::string& address,
                                                    const std::filesystem::path& target, std::uint64_t& reported,
                                                    std::uint64_t expected_size,
                                                    const std::function<void(const UpdateProgress&)>& on_progress);

// Size, then SHA-256, against the signed entry.
std::expected<void, UpdateError> verify_installer(const std::filesystem::path& path, const Artifact& artifact);

}  // namespace corvane
