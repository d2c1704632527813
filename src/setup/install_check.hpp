#pragma once
// What the three installation checks share: their progress bits and how they report that
// they are done.
#include <cstdint>
#include <functional>
#include <string_view>

namespace corvane {

inline constexpr std::uint8_t kRequiredFilesCheckBit = 1;
inline constexpr std::uint8_t kNodeAndSqliteCheckBit = 2;
inline constexpr std::uint8_t kInstalledFilesCheckBit = 4;

// Called by a check with its own bit once its work is done, on every path.
using InstallCheckDone = std::function<void(std::uint8_t bit)>;

// Bundled executables carry no suffix on Linux.
inline constexpr std::string_view kBundledExecutableSuffix = "";

}  // namespace corvane
