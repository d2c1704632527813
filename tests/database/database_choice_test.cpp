/*
 * Checks which database file is chosen at start, and what the user is told when it is not the one
 * the registry names. The fixture gives each test a private home, a data folder and a registry
 * path; helpers build SQLite files there with chosen schema versions, and the choice runs with
 * hooks that record phases and notices. Further tests take the parts on their own: the registry's
 * location, validation, read-only opening, the default path and path comparison. Much of the
 * expected text is compared word for word, so a change of wording in the product has to be made
 * here too.
 */
#include "main/data/database_choice.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>
#include <vector>

#include "test_support.hpp"

namespace corvane {
namespace {

using testing_support::IsolatedHome;
using testing_support::write_file;

// Creates the file and its folders if needed, then runs the statements. An ASSERT in this helper
// returns only from the helper: the calling test is marked as failed but goes on.
void run_sql(const std::filesystem::path& path, const std::string& sql) {
  std::filesystem::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before SQLite's buffer is freed, and the connection is closed before the
  // result is asserted, because a failed ASSERT returns at once and would skip both.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Writes a database with the migrations table. A version adds two rows, 1 and that version, so
// with 79 the reader has to report 79 and not the first row; without a version the table stays
// empty.
void make_candidate(const std::filesystem::path& path, std::optional<int> version) {
  std::string sql = "CREATE TABLE schema_migrations(version INTEGER);";
  if (version) sql += "INSERT INTO schema_migrations VALUES (1),(" + std::to_string(*version) + ");";
  run_sql(path, sql);
}

// An SQL string literal: each single quote is doubled, so "it's" becomes 'it''s'.
std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A registry whose active row points at `active` and, if given, `last_known_good`.
void make_registry(const std::filesystem::path& path, const std::optional<std::filesystem::path>& active,
                   const std::optional<std::filesystem::path>& last_known_good) {
  std::string sql =
      "CREATE TABLE databases(id INTEGER PRIMARY KEY, path TEXT);"
      "CREATE TABLE active_database(singleton INTEGER, database_id INTEGER, last_known_good_id INTEGER);";
  // Id 1 is the active database and id 2 the last known good one. The active row below refers to
  // id 1 whether or not that row was inserted.
  if (active) sql += "INSERT INTO databases VALUES (1, " + quoted(*active) + ");";
  if (last_known_good) sql += "INSERT INTO databases VALUES (2, " + quoted(*last_known_good) + ");";
  sql += "INSERT INTO active_database VALUES (1, 1, " + std::string(last_known_good ? "2" : "NULL") + ");";
  run_sql(path, sql);
}

// `home` has to stay the first member: `data` and `registry` are initialised from it, and members
// are initialised in the order of their declaration.
struct DatabaseChoiceTest : ::testing::Test {
  IsolatedHome home;
  std::filesystem::path data = home.folder / "data/com.orvinta.corvane";
  std::filesystem::path registry = home.family_folder() / "bootstrap.db";
  std::vector<std::string> phases;
  std::vector<std::pair<std::string, std::string>> notices;
  // The hooks append to `phases` and `notices` through `this`. Both lists grow over every choose()
  // of a test, so a test that chooses more than once has to clear them or allow for the earlier
  // entries.
  DatabaseChoiceHooks hooks{
      [this](const std::string& phase) { phases.push_back(phase); },
      [this](const std::string& title, const std::string& message) { notices.emplace_back(title, message); }};
  void SetUp() override {
    // Values inherited from the shell that runs the tests would otherwise steer the choice.
    for (const char* name : {"CORVANE_DB_PATH", "CORVANE_BOOTSTRAP_DB", "CORVANE_DATA_ROOT"}) {
      home.environment.unset(name);
    }
    std::filesystem::create_directories(data);
  }
  // Runs the choice with stderr captured, leaving the text in `printed`; each call replaces the
  // text of the one before.
  DatabaseChoice choose() {
    ::testing::internal::CaptureStderr();
    auto choice = choose_database(data, hooks);
    printed = ::testing::internal::GetCapturedStderr();
    return choice;
  }
  std::string printed;
};

// The exact notice for a fallback; `reason` is the text that validation gives for the active
// database.
std::string notice_text(const std::filesystem::path& active, const std::string& reason,
                        const std::filesystem::path& opened) {
  return "Corvane could not use the database " + active.string() + " because " + reason + ". It opened " +
         opened.string() + " instead. Change this in Settings > Database.";
}

// The path does not exist and a registry is present, yet the variable wins without a notice: it is
// neither validated nor weighed against the registry.
TEST_F(DatabaseChoiceTest, EnvironmentPathIsTakenTrimmedAndUnchecked) {
  make_registry(registry, home.folder / "active.db", std::nullopt);
  home.environment.set("CORVANE_DB_PATH", "  /no/such/file.db ");
  const auto choice = choose();
  EXPECT_EQ(choice.path, std::filesystem::path("/no/such/file.db"));
  EXPECT_EQ(database_source_name(choice.source), "env");
  EXPECT_FALSE(choice.notice);
  EXPECT_EQ(phases, std::vector<std::string>{"Selecting database"});
  EXPECT_TRUE(notices.empty());

  home.environment.set("CORVANE_DB_PATH", "   ");
  // With the variable blank the registry made above is consulted after all. Its active.db was
  // never created, so the choice ends at the default.
  EXPECT_EQ(choose().source, DatabaseSource::Default) << "a blank variable is ignored";
}

TEST_F(DatabaseChoiceTest, ValidActiveDatabaseIsChosenSilently) {
  // The apostrophe also shows that a path with a quote survives the way into the registry and
  // back.
  const auto active = home.folder / "dbs/it's active.db";
  make_candidate(active, std::nullopt);  // empty schema_migrations: version 0
  make_registry(registry, active, std::nullopt);
  const auto choice = choose();
  EXPECT_EQ(choice.path, active);
  EXPECT_EQ(choice.source, DatabaseSource::Registry);
  EXPECT_FALSE(choice.notice);
  EXPECT_EQ(printed, "");
}

// 78 is the newest schema accepted, so 79 and 78 sit on either side of the limit. The same text
// has to arrive in three places: the returned choice, the notice hook and stderr, where it gets a
// prefix and a newline.
TEST_F(DatabaseChoiceTest, UnusableActiveFallsBackToLastKnownGoodWithANotice) {
  const auto active = home.folder / "dbs/active.db";
  const auto good = home.folder / "dbs/good.db";
  make_candidate(active, 79);
  make_candidate(good, 78);
  make_registry(registry, active, good);
  const auto choice = choose();
  const auto expected = notice_text(
      active, "it was written by a newer Corvane (schema 79; this version understands up to 78)", good);
  EXPECT_EQ(choice.path, good);
  EXPECT_EQ(choice.source, DatabaseSource::Registry);
  EXPECT_EQ(choice.notice, expected);
  EXPECT_EQ(notices,
            (std::vector<std::pair<std::string, std::string>>{{"Corvane opened a different database", expected}}));
  EXPECT_EQ(printed, "[corvane] " + expected + "\n");
}

// The active file is never created, so each case starts from a missing database and differs only
// in what the registry offers as last known good. The notice gives the reason for the active
// database, not for the fallback that failed as well.
TEST_F(DatabaseChoiceTest, FallsBackToTheDefaultWhenLastKnownGoodCannotServe) {
  const auto active = home.folder / "dbs/active.db";
  const auto default_path = data / "db/corvane.db";
  const struct {
    const char* name;
    std::optional<std::filesystem::path> last_known_good;
  } cases[] = {
      {"no last known good", std::nullopt},
      {"same path written differently", home.folder / "dbs//./active.db"},
      {"last known good missing too", home.folder / "dbs/gone.db"},
  };
  for (const auto& c : cases) {
    // The registry has to go first, since CREATE TABLE fails on tables left by the previous case;
    // the notices are cleared so that the count below is that of one choice.
    std::filesystem::remove(registry);
    make_registry(registry, active, c.last_known_good);
    notices.clear();
    const auto choice = choose();
    EXPECT_EQ(choice.path, default_path) << c.name;
    EXPECT_EQ(choice.source, DatabaseSource::Default) << c.name;
    EXPECT_EQ(choice.notice, notice_text(active, "the file is missing (is its drive connected?)", default_path))
        << c.name;
    EXPECT_EQ(notices.size(), 1u) << c.name;
  }
}

// When the registry yields no usable active path there is no database to name in a notice, so the
// default is taken silently. Two cases hold a valid good.db that must still not be chosen: in one
// the active row refers to the absent id 7 while last known good is 2, in the other the row's
// singleton is 2 instead of 1.
TEST_F(DatabaseChoiceTest, RegistryProblemsGiveTheDefaultWithoutANotice) {
  const auto good = home.folder / "good.db";
  make_candidate(good, 3);
  // The case with a path that is not text declares its column without a type: a TEXT column would
  // turn the number 42 into the string '42'. The UTF-8 case uses CAST, which stores the bytes as
  // text without checking them.
  const struct {
    const char* name;
    std::string sql;
  } cases[] = {
      {"no active row",
       "CREATE TABLE databases(id INTEGER, path TEXT); CREATE TABLE active_database(singleton "
       "INTEGER, database_id INTEGER, last_known_good_id INTEGER);"},
      {"active row pointing nowhere",
       "CREATE TABLE databases(id INTEGER, path TEXT); CREATE TABLE active_database(singleton INTEGER, database_id "
       "INTEGER, last_known_good_id INTEGER); INSERT INTO databases VALUES (2, " +
           quoted(good) + "); INSERT INTO active_database VALUES (1, 7, 2);"},
      {"path that is not text",
       "CREATE TABLE databases(id INTEGER, path); CREATE TABLE active_database(singleton "
       "INTEGER, database_id INTEGER, last_known_good_id INTEGER); INSERT INTO databases "
       "VALUES (1, 42); INSERT INTO active_database VALUES (1, 1, 1);"},
      {"path not valid UTF-8",
       "CREATE TABLE databases(id INTEGER, path TEXT); CREATE TABLE "
       "active_database(singleton INTEGER, database_id INTEGER, last_known_good_id INTEGER); "
       "INSERT INTO databases VALUES (1, CAST(x'2f746d702fff' AS TEXT)); INSERT INTO "
       "active_database VALUES (1, 1, 1);"},
      {"wrong singleton",
       "CREATE TABLE databases(id INTEGER, path TEXT); CREATE TABLE active_database(singleton "
       "INTEGER, database_id INTEGER, last_known_good_id INTEGER); INSERT INTO databases VALUES "
       "(1, " +
           quoted(good) + "); INSERT INTO active_database VALUES (2, 1, 1);"},
      {"no tables", "CREATE TABLE unrelated(x);"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(registry);
    run_sql(registry, c.sql);
    const auto choice = choose();
    EXPECT_EQ(choice.path, data / "db/corvane.db") << c.name;
    EXPECT_FALSE(choice.notice) << c.name;
  }
  // Not an SQLite file at all, and a folder in its place.
  std::filesystem::remove(registry);
  // SQLite opens such a file without complaint and reports the problem only when a statement first
  // reads it, so this reaches a later failure than the folder below, which cannot be opened at
  // all.
  write_file(registry, "this is not a database, just text that is long enough to be a header......");
  EXPECT_FALSE(choose().notice);
  std::filesystem::remove(registry);
  std::filesystem::create_directories(registry);
  EXPECT_FALSE(choose().notice);
  EXPECT_TRUE(notices.empty());
}

// Walks down the order of precedence. The family folder is the starting point, CORVANE_DATA_ROOT
// moves the registry into the data folder, and CORVANE_BOOTSTRAP_DB, trimmed, beats both.
TEST_F(DatabaseChoiceTest, RegistryLocationFollowsTheEnvironment) {
  EXPECT_EQ(bootstrap_registry_path(data), registry);
  home.environment.set("CORVANE_DATA_ROOT", data.string());
  EXPECT_EQ(bootstrap_registry_path(data), data / "bootstrap.db") << "even when the family folder holds one";
  home.environment.set("CORVANE_BOOTSTRAP_DB", "  /elsewhere/bootstrap.db ");
  EXPECT_EQ(bootstrap_registry_path(data), std::filesystem::path("/elsewhere/bootstrap.db"));
  // A blank override counts as unset. With XDG_DATA_HOME and HOME gone as well there is no family
  // folder to find, which leaves the data folder.
  home.environment.set("CORVANE_BOOTSTRAP_DB", " ");
  home.environment.unset("CORVANE_DATA_ROOT");
  home.environment.unset("XDG_DATA_HOME");
  home.environment.unset("HOME");
  EXPECT_EQ(bootstrap_registry_path(data), data / "bootstrap.db") << "no family folder";
}

// Pairs each kind of file with the exact reason it is refused, or with none. A folder counts as
// missing, while a file that exists but lacks a usable migrations table, or is not SQLite at all,
// counts as not a Corvane database.
TEST_F(DatabaseChoiceTest, ValidationReasons) {
  const auto dir = home.folder / "candidates";
  make_candidate(dir / "v0.db", std::nullopt);
  make_candidate(dir / "v78.db", 78);
  make_candidate(dir / "v79.db", 79);
  run_sql(dir / "other.db", "CREATE TABLE t(x);");
  // The version column has no declared type, so '5' stays text; an INTEGER column would convert it
  // to the number 5 and the file would pass.
  run_sql(dir / "text-version.db",
          "CREATE TABLE schema_migrations(version); INSERT INTO schema_migrations VALUES ('5');");
  write_file(dir / "garbage.db", std::string(200, 'x'));
  std::filesystem::create_directories(dir / "folder.db");
  const struct {
    const char* file;
    std::optional<std::string> reason;
  } cases[] = {
      {"v0.db", std::nullopt},
      {"v78.db", std::nullopt},
      {"v79.db", "it was written by a newer Corvane (schema 79; this version understands up to 78)"},
      {"other.db", "it is not a Corvane database"},
      {"text-version.db", "it is not a Corvane database"},
      {"garbage.db", "it is not a Corvane database"},
      {"absent.db", "the file is missing (is its drive connected?)"},
      {"folder.db", "the file is missing (is its drive connected?)"},
  };
  for (const auto& c : cases) {
    const auto valid = validate_database(dir / c.file);
    if (c.reason) {
      ASSERT_FALSE(valid) << c.file;
      EXPECT_EQ(valid.error(), *c.reason) << c.file;
    } else {
      // error() may only be read from a failed result. That holds here because GoogleTest
      // evaluates the streamed text only when the check fails.
      EXPECT_TRUE(valid) << c.file << ": " << valid.error();
    }
  }
}

TEST_F(DatabaseChoiceTest, OpensAreReadOnlyPlainPathsThatWaitForWriters) {
  const auto path = home.folder / "cand.db";
  make_candidate(path, 5);
  auto connection = open_database_readonly(path);
  ASSERT_TRUE(connection);
  char* error = nullptr;
  // The file itself is writable, so the refusal comes from the way the connection was opened.
  EXPECT_NE(sqlite3_exec(connection->get(), "INSERT INTO schema_migrations VALUES (6)", nullptr, nullptr, &error),
            SQLITE_OK);
  sqlite3_free(error);

  const auto opened = open_database_readonly(home.folder / "absent.db");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "could not be opened (unable to open database file)");
  EXPECT_FALSE(std::filesystem::exists(home.folder / "absent.db")) << "never created";

  // A relative "file:" name stays a file name, not a URI.
  std::filesystem::create_directories(home.folder / "cwd");
  // The working directory belongs to the whole process, so it is kept here and put back once the
  // relative name has been tried.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(home.folder / "cwd");
  make_candidate(home.folder / "cwd/file:cand.db?mode=memory", 4);
  // Read as a URI, this name would open an empty in-memory database, which has no migrations table
  // and would fail validation. Success shows that the file on disk was opened.
  EXPECT_TRUE(validate_database("file:cand.db?mode=memory"));
  std::filesystem::current_path(cwd);

  // A writer holding the lock for a moment delays the read instead of failing it.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  // Exclusive locking mode together with an open exclusive transaction keeps readers out until the
  // thread below lets go.
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO schema_migrations "
                         "VALUES (7);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::thread release([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // COMMIT alone does not release the lock in exclusive locking mode. Going back to NORMAL takes
    // effect at the next access to the database, which is what the SELECT is for.
    sqlite3_exec(writer, "COMMIT; PRAGMA locking_mode=NORMAL; SELECT 1 FROM schema_migrations;", nullptr, nullptr,
                 nullptr);
  });
  // Starts while the lock is normally still held, so it succeeds only if the open connection waits
  // for about 300 ms instead of giving up at once.
  EXPECT_TRUE(validate_database(path));
  // The thread uses `writer`, so it has to end before the connection is closed.
  release.join();
  sqlite3_close(writer);
}

// Only existence counts here, not content: an empty benchmark.db is enough to be taken as the
// legacy database, and a folder at the new path is enough to end that.
TEST_F(DatabaseChoiceTest, DefaultPrefersTheLegacyFileUntilTheNewOneExists) {
  EXPECT_EQ(default_database_path(data), std::make_pair(data / "db/corvane.db", DatabaseSource::Default));
  write_file(data / "benchmark.db", "");
  EXPECT_EQ(default_database_path(data), std::make_pair(data / "benchmark.db", DatabaseSource::Legacy));
  EXPECT_EQ(choose().source, DatabaseSource::Legacy);
  std::filesystem::create_directories(data / "db/corvane.db");  // anything there, even a folder
  EXPECT_EQ(default_database_path(data), std::make_pair(data / "db/corvane.db", DatabaseSource::Default));
}

// The comparison works on the text alone and never asks the file system. Doubled slashes, an inner
// "." and a trailing slash make no difference; letter case, ".." and a leading "./" do, even where
// both names would reach the same file.
TEST(SamePath, ComparesComponents) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/data/x.db", "/data/x.db", true},
      {"/data//x.db", "/data/x.db", true},
      {"/data/./x.db", "/data/x.db", true},
      {"/data/x.db/", "/data/x.db", true},
      {"/Data/x.db", "/data/x.db", false},
      {"/data/../data/x.db", "/data/x.db", false},
      {"./x.db", "x.db", false},
      {"data/x.db", "/data/x.db", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// The names are written out as literals so that a changed spelling fails here.
TEST(DatabaseSourceNames, AreTheServicesNames) {
  EXPECT_EQ(database_source_name(DatabaseSource::Env), "env");
  EXPECT_EQ(database_source_name(DatabaseSource::Registry), "registry");
  EXPECT_EQ(database_source_name(DatabaseSource::Legacy), "legacy");
  EXPECT_EQ(database_source_name(DatabaseSource::Default), "default");
}

}  // namespace
}  // namespace corvane
