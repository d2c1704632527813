#pragma once
// The bundled Node.js runtime starts, is version 20, and loads better-sqlite3 to use an
// in-memory database.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "setup/install_check.hpp"

namespace corvane {

struct NodeCheckResult {
  std::optional<std::string> node_message;    // why the runtime is unusable
  std::optional<std::string> sqlite_message;  // why the SQLite module failed
  std::uint64_t elapsed_ms = 0;
};

// The one-line script the runtime runs with "-e"; its first argument is the module path.
extern const char* const kNodeSmokeScript;

// The check is bounded: a runtime still running after `limit` is killed and the check
// fails with a message naming the runtime's path.
inline constexpr std::chrono::seconds kNodeCheckLimit{60};

// Marks kNodeAndSqliteCheckBit through `done` just before it returns.
NodeCheckResult check_node_and_sqlite(const std::filesystem::path& node_path, const std::filesystem::path& dist,
                                      const InstallCheckDone& done, std::chrono::milliseconds limit = kNodeCheckLimit);

}  // namespace corvane
