/*
 * Picks the SQLite file the services will work on and, when the configured one fails its checks,
 * builds a message about the substitute. choose_database reports its phase, runs
 * choose_without_notice_shown, and shows a notice only if that result carries one. Selection goes
 * from the environment override through the registry to default_database_path; registry candidates
 * are tested by validate_database, while the override and the defaults are returned untested.
 * SQLite handles sit in owning pointers, so early returns release them, statements before their
 * connection.
 */
#include "main/data/database_choice.hpp"

#include <sqlite3.h>

#include <iostream>
#include <system_error>
#include <vector>

#include "lumvale_paths/family_folder.hpp"
#include "platform/env.hpp"

namespace corvane {

std::string_view database_source_name(DatabaseSource source) {
  switch (source) {
    case DatabaseSource::Env:
      return "env";
    case DatabaseSource::Registry:
      return "registry";
    case DatabaseSource::Legacy:
      return "legacy";
    case DatabaseSource::Default:
      return "default";
  }
  return "default";
}

// sqlite3_close_v2 puts off the real close until outstanding statements are finalized, where
// sqlite3_close would refuse and leave the handle open.
void SqliteCloser::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

namespace {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Gives an empty pointer on a compile error such as a missing table, so callers can treat a
// foreign schema like absent data.
SqliteStatement prepare(sqlite3* connection, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return SqliteStatement(statement);
}

bool is_existing_file(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload turns a missing or unreadable path into false instead of an exception.
  // Links are followed, so a link to a regular file counts.
  return std::filesystem::is_regular_file(path, error);
}

// Splits the text without looking at the disk, so ".." stays a component and "a/../b" differs from
// "b". "/a//./b/" gives "/", "a", "b".
std::vector<std::string> path_components(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::vector<std::string> components;
  if (text.starts_with("/")) components.emplace_back("/");
  size_t at = 0;
  bool first = true;
  while (at <= text.size()) {
    size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(at, end - at);
    // "." counts only as the first component of a relative path.
    if (!part.empty() && (part != "." || (first && components.empty()))) components.push_back(part);
    first = false;
    at = end + 1;
  }
  return components;
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_components(a) == path_components(b);
}

Result<SqliteConnection> open_database_readonly(const std::filesystem::path& path) {
  std::string name = path.native();
  // c_str() would end at an embedded NUL, and SQLite would then open a different file from the one
  // the path names.
  if (name.find('\0') != std::string::npos) return fail("could not be opened (the path holds a NUL character)");
  // This SQLite reads "file:" names as URIs whatever the open flags say; a leading "./"
  // keeps such a relative name a plain path.
  if (name.starts_with("file:")) name = "./" + name;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite can hand back a handle even when opening fails, so it is owned before rc is looked at.
  // The error text is copied while that handle is still alive.
  SqliteConnection connection(raw);
  if (rc != SQLITE_OK) {
    const std::string message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return fail("could not be opened (" + message + ")");
  }
  sqlite3_busy_timeout(connection.get(), 3000);
  return connection;
}

std::optional<std::filesystem::path> registry_database_path(sqlite3* registry, RegistryColumn column) {
  // The inner join yields no row when the id is null or matches no entry in databases, so an unset
  // choice ends as nothing, just like a failed query.
  const char* sql =
      column == RegistryColumn::DatabaseId
          ? "SELECT d.path FROM active_database a JOIN databases d ON d.id = a.database_id WHERE a.singleton = 1"
          : "SELECT d.path FROM active_database a JOIN databases d ON d.id = a.last_known_good_id WHERE a.singleton = 1";
  auto statement = prepare(registry, sql);
  if (!statement) return std::nullopt;
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
  // Tested before sqlite3_column_text, which would convert a number to text and let it pass as a
  // path.
  if (sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
  const int length = sqlite3_column_bytes(statement.get(), 0);
  if (text == nullptr) return std::nullopt;
  // Copied because the text belongs to the statement. Using the byte count keeps an embedded NUL
  // in the path rather than silently shortening it.
  const std::string path(text, static_cast<size_t>(length));
  if (!is_valid_utf8(path)) return std::nullopt;
  return std::filesystem::path(path);
}

Status validate_database(const std::filesystem::path& path) {
  if (!is_existing_file(path)) return fail("the file is missing (is its drive connected?)");
  auto connection = open_database_readonly(path);
  if (!connection) return fail(connection.error());
  // MAX over an empty table is null and COALESCE makes it 0, so a database with the table but no
  // migrations passes as schema 0. A missing table already fails in prepare.
  auto statement = prepare(connection->get(), "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW ||
      sqlite3_column_type(statement.get(), 0) != SQLITE_INTEGER) {
    return fail("it is not a Corvane database");
  }
  const std::int64_t version = sqlite3_column_int64(statement.get(), 0);
  // Older schemas pass: with the limit at 78, version 78 is accepted and 79 is refused.
  if (version > kNewestUnderstoodSchema) {
    return fail("it was written by a newer Corvane (schema " + std::to_string(version) +
                "; this version understands up to " + std::to_string(kNewestUnderstoodSchema) + ")");
  }
  return {};
}

std::pair<std::filesystem::path, DatabaseSource> default_database_path(const std::filesystem::path& data_folder) {
  auto legacy = data_folder / "benchmark.db";
  auto fallback = data_folder / "db" / "corvane.db";
  std::error_code error;
  // Unlike is_existing_file, exists also counts a folder, so anything occupying the new place ends
  // the use of benchmark.db. When neither file exists, the new path is still returned.
  if (is_existing_file(legacy) && !std::filesystem::exists(fallback, error)) return {legacy, DatabaseSource::Legacy};
  return {fallback, DatabaseSource::Default};
}

std::filesystem::path bootstrap_registry_path(const std::filesystem::path& data_folder) {
  if (auto explicit_path = read_env_trimmed("CORVANE_BOOTSTRAP_DB")) return *explicit_path;
  const auto family_folder = lumvale_root_dir();
  if (read_env_trimmed("CORVANE_DATA_ROOT") || !family_folder) return data_folder / "bootstrap.db";
  return *family_folder / "bootstrap.db";
}

void show_database_notice(const DatabaseChoiceHooks& hooks, const std::string& notice) {
  std::cerr << "[corvane] " << notice << std::endl;
  if (hooks.show_notice) hooks.show_notice("Corvane opened a different database", notice);
}

namespace {

DatabaseChoice default_choice(const std::filesystem::path& data_folder) {
  auto [path, source] = default_database_path(data_folder);
  return {std::move(path), source, std::nullopt};
}

std::string fallback_notice(const std::filesystem::path& active, const std::string& reason,
                            const std::filesystem::path& opened) {
  return "Corvane could not use the database " + active.string() + " because " + reason + ". It opened " +
         opened.string() + " instead. Change this in Settings > Database.";
}

DatabaseChoice choose_without_notice_shown(const std::filesystem::path& data_folder) {
  if (auto explicit_path = read_env_trimmed("CORVANE_DB_PATH")) {
    return {std::filesystem::path(*explicit_path), DatabaseSource::Env, std::nullopt};
  }
  const auto registry_path = bootstrap_registry_path(data_folder);
  // No active database is known yet, so a missing or unopenable registry leads to the default
  // without a notice.
  if (!is_existing_file(registry_path)) return default_choice(data_folder);

  std::optional<std::filesystem::path> active;
  std::optional<std::filesystem::path> last_known_good;
  {
    // The registry connection closes with this block, before the candidate databases are opened;
    // the two paths are copies and outlive it.
    auto registry = open_database_readonly(registry_path);
    if (!registry) return default_choice(data_folder);
    active = registry_database_path(registry->get(), RegistryColumn::DatabaseId);
    last_known_good = registry_database_path(registry->get(), RegistryColumn::LastKnownGoodId);
  }
  if (!active) return default_choice(data_folder);

  const auto active_valid = validate_database(*active);
  if (active_valid) return {*active, DatabaseSource::Registry, std::nullopt};
  // Refers into active_valid, which must stay alive until the notice is built.
  const std::string& reason = active_valid.error();

  // same_path skips an entry that is only another spelling of the path that just failed. The
  // notice quotes why the active database failed, not how the substitute was chosen.
  if (last_known_good && !same_path(*last_known_good, *active) && validate_database(*last_known_good)) {
    return {*last_known_good, DatabaseSource::Registry, fallback_notice(*active, reason, *last_known_good)};
  }
  auto choice = default_choice(data_folder);
  // The source stays Legacy or Default here, so the notice is what tells this case from an
  // ordinary default.
  choice.notice = fallback_notice(*active, reason, choice.path);
  return choice;
}

}  // namespace

DatabaseChoice choose_database(const std::filesystem::path& data_folder, const DatabaseChoiceHooks& hooks) {
  if (hooks.report_phase) hooks.report_phase("Selecting database");
  auto choice = choose_without_notice_shown(data_folder);
  if (choice.notice) show_database_notice(hooks, *choice.notice);
  return choice;
}

}  // namespace corvane
