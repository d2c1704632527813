#pragma once
// Which SQLite database the services work on: CORVANE_DB_PATH, else the family registry's
// active database, else its last known good one, else the default in the data folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/result.hpp"

struct sqlite3;

namespace corvane {

enum class DatabaseSource : std::uint8_t { Env = 0, Registry = 1, Legacy = 2, Default = 3 };

// "env", "registry", "legacy" or "default": the CORVANE_DB_SOURCE the services get.
std::string_view database_source_name(DatabaseSource source);

struct DatabaseChoice {
  std::filesystem::path path;
  DatabaseSource source = DatabaseSource::Default;
  std::optional<std::string> notice;  // set when the registry's active database was unusable
};

// The highest schema version this release understands.
inline constexpr std::int64_t kNewestUnderstoodSchema = 78;

// How the choice reaches the application.
struct DatabaseChoiceHooks {
  std::function<void(const std::string& phase)> report_phase;
  std::function<void(const std::string& title, const std::string& message)> show_notice;
};

DatabaseChoice choose_database(const std::filesystem::path& data_folder, const DatabaseChoiceHooks& hooks);

// CORVANE_BOOTSTRAP_DB; else data folder/bootstrap.db when CORVANE_DATA_ROOT is set or
// there is no family folder; else family folder/bootstrap.db.
std::filesystem::path bootstrap_registry_path(const std::filesystem::path& data_folder);

struct SqliteCloser {
  void operator()(sqlite3* connection) const;
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteCloser>;

// Read-only, never created, the name always a plain path (never a URI), busy time-out
// 3000 ms. Fails with "could not be opened ({SQLite error})".
Result<SqliteConnection> open_database_readonly(const std::filesystem::path& path);

enum class RegistryColumn { DatabaseId, LastKnownGoodId };

// The path of the registry's active (or last known good) database; nothing on no row, a
// value that is not valid UTF-8 text, or any SQL error.
std::optional<std::filesystem::path> registry_database_path(sqlite3* registry, RegistryColumn column);

// Success, or the reason the notice quotes ("the file is missing (is its drive
// connected?)", "could not be opened (…)", "it is not a Corvane database", "it was written
// by a newer Corvane (schema N; this version understands up to 78)").
Status validate_database(const std::filesystem::path& path);

// benchmark.db in the data folder while it exists and db/corvane.db does not; else
// db/corvane.db.
std::pair<std::filesystem::path, DatabaseSource> default_database_path(const std::filesystem::path& data_folder);

// Component-wise path equality ("a//b" and "a/./b" equal "a/b"); letter case counts.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Prints "[corvane] {notice}" and shows the "Corvane opened a different database" notice.
void show_database_notice(const DatabaseChoiceHooks& hooks, const std::string& notice);

}  // namespace corvane
