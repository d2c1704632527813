#pragma once
// bundle-manifest.json: every installed file with its size and SHA-256 (and, for signed
// executables, the Authenticode-style digest), checked by parallel workers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "setup/bundle_manifest_reader.hpp"
#include "setup/install_check.hpp"

namespace corvane {

struct DamagedFiles {
  std::vector<std::string> missing;   // manifest order
  std::vector<std::string> modified;  // manifest order
};

struct BundleCheckResult {
  std::variant<DamagedFiles, std::string> outcome;  // the lists, or the error text
  std::uint64_t elapsed_ms = 0;
};

enum class BundleFileFailure : std::uint8_t { Missing = 0, Modified = 1 };

// min(12, entries but at least 1, twice the processors but at least 4); 0 processors
// (unknown) counts as 4.
unsigned bundle_worker_count(std::size_t entries, unsigned processors);

// Takes entries by atomic fetch-and-add on `next` until none is left; returns the failures
// it found as (entry index, kind).
std::vector<std::pair<std::size_t, BundleFileFailure>> verify_bundle_files_worker(
    std::atomic<std::size_t>& next, const std::vector<BundleManifestEntry>& entries, const std::filesystem::path& dist);

// Checks every file the manifest lists. A missing or unreadable manifest passes. Marks
// kInstalledFilesCheckBit through `done` just before it returns.
BundleCheckResult verify_bundle_manifest(const std::filesystem::path& dist, const InstallCheckDone& done);

}  // namespace corvane
