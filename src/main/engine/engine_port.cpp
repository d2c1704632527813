/*
 * Keeps one port number in a small SQLite database, picks the port in force from the environment,
 * that row or a default, and tests ports with TCP connections. Each database call opens its own
 * connection through open_shell_db, which creates what is absent and replaces a damaged file. No
 * port is cached here, so a newly saved one counts from the next pellwick_engine_port call, unless
 * the environment overrides it. A failed read turns into "no saved port", while save and delete
 * hand their error back.
 */
#include "main/engine/engine_port.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <system_error>

#include "main/log/desktop_log.hpp"
#include "platform/env.hpp"
#include "platform/known_folders.hpp"
#include "platform/port_owner.hpp"

namespace corvane {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEngineRole = "pellwick-engine";
constexpr int kShellDbBusyTimeoutMs = 3000;

// The CHECK is what refuses a low port on saving: save_pellwick_port does no range test of its
// own, so port 80 comes back as SQLite's constraint error. An existing table is left as it is, so
// an edit to this text does not reach databases that already have one.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS app_ports (\n"
    "  role TEXT PRIMARY KEY,\n"
    "  port INTEGER NOT NULL CHECK (port BETWEEN 1024 AND 65535),\n"
    "  updated_at TEXT NOT NULL\n"
    ");";
constexpr const char* kReadPort = "SELECT port FROM app_ports WHERE role = ?1";
// role is the primary key, so a second save takes the conflict branch and updates the one row
// instead of failing.
constexpr const char* kSavePort =
    "INSERT INTO app_ports (role, port, updated_at)\n"
    "VALUES (?1, ?2, datetime('now'))\n"
    "ON CONFLICT(role) DO UPDATE SET port = excluded.port, updated_at = excluded.updated_at";
constexpr const char* kDeletePort = "DELETE FROM app_ports WHERE role = ?1";

// Callers declare the statement after the connection, so it is destroyed first; SQLite wants
// statements finalized before their connection is closed.
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Binds the role to ?1, so SQL passed here must keep ?1 for the role; further parameters, such as
// the port at ?2, are left to the caller.
Result<Statement> prepare_for_role(sqlite3* connection, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection, sql, -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return fail(sqlite3_errmsg(connection));
  }
  Statement statement(raw);
  // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because the role is a
  // constant that lives as long as the program.
  sqlite3_bind_text(raw, 1, kEngineRole, -1, SQLITE_STATIC);
  return statement;
}

// Runs a statement that returns no rows.
Status run_to_done(sqlite3* connection, Statement& statement) {
  if (sqlite3_step(statement.get()) != SQLITE_DONE) return fail(sqlite3_errmsg(connection));
  return {};
}

}  // namespace

// The limit is tested after each digit, so value never exceeds 655359 and a long text cannot
// overflow it. "+08767" gives 8767; "65536" fails at its last digit; "+", "++1" and "000" give
// nothing.
std::optional<std::uint16_t> parse_port_digits(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> parse_port(std::string_view text) { return parse_port_digits(trim_white_space(text)); }

std::optional<fs::path> corvane_settings_dir() {
  auto config = config_home_folder();
  if (!config) return std::nullopt;
  return *config / "corvane";
}

namespace {

// The flag keeps damage apart from other failures, such as a refused permission or a busy file,
// for which the file must stay where it is.
struct ShellDbOpen {
  Result<SqliteConnection> connection;
  bool corrupt = false;  // the file is no database, or a damaged one
};

ShellDbOpen open_shell_db_file(const fs::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Ownership is taken before rc is looked at, because SQLite can return a handle even when
  // opening fails, and that handle must be closed too.
  SqliteConnection connection(raw);
  // The low byte of an extended result code is its primary code: 267 & 0xff is 11, which is
  // SQLITE_CORRUPT.
  const auto corrupt = [](int code) { return (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT; };
  if (rc != SQLITE_OK) {
    return {fail("could not open " + file.string(), raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)),
            corrupt(rc)};
  }
  // A save on another connection must make a read wait, not report "no saved port".
  sqlite3_busy_timeout(connection.get(), kShellDbBusyTimeoutMs);
  // SQLite reads the file lazily, so one that is no database commonly opens without error and is
  // found out by this first statement. That is why its code is tested for damage as well.
  if (const int created = sqlite3_exec(connection.get(), kCreateTable, nullptr, nullptr, nullptr);
      created != SQLITE_OK) {
    return {fail("could not prepare " + file.string(), sqlite3_errmsg(connection.get())), corrupt(created)};
  }
  return {std::move(connection), false};
}

// "shell.db.corrupt-20250102T030405Z", with "-2", "-3"… when that name is taken.
fs::path set_aside_name(const fs::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = file.string() + ".corrupt-" + stamp;
  fs::path candidate = base;
  std::error_code error;
  // symlink_status does not follow links, so a dangling link also counts as a taken name; rename
  // would otherwise replace it. A status that cannot be read ends the search with the current
  // candidate.
  for (int n = 2; fs::exists(fs::symlink_status(candidate, error)); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

}  // namespace

// Damage is handled at most once per call: the second open's result is returned whatever it is, so
// a file that stays unusable gives an error and not a loop.
Result<SqliteConnection> open_shell_db(const fs::path& settings_dir) {
  std::error_code error;
  fs::create_directories(settings_dir, error);
  if (error) return fail("could not create " + settings_dir.string(), error.message());
  const fs::path file = settings_dir / "shell.db";
  auto opened = open_shell_db_file(file);
  if (!opened.corrupt) return std::move(opened.connection);
  // A damaged shell.db would otherwise lose every later save without a word: it is kept
  // aside for whoever wants to look at it, and a new one takes its place.
  opened.connection = fail("");  // closes the damaged file before it is moved
  const fs::path aside = set_aside_name(file);
  if (::rename(file.c_str(), aside.c_str()) != 0) {
    if (errno != ENOENT) return fail("could not set aside the damaged " + file.string(), std::strerror(errno));
    // Another connection set it aside first.
  } else {
    // Side files left under the old name would be taken for the new shell.db's own, and SQLite
    // could replay the old journal into it.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) ::unlink((file.string() + suffix).c_str());
    const std::string line = "shell.db was damaged; set it aside as " + aside.string() + " and started a new one";
    std::cerr << "[corvane] " << line << std::endl;
    append_desktop_log(line);
  }
  return std::move(open_shell_db_file(file).connection);
}

std::optional<std::uint16_t> saved_pellwick_port(const fs::path& settings_dir) {
  auto connection = open_shell_db(settings_dir);
  if (!connection) return std::nullopt;
  auto statement = prepare_for_role(connection->get(), kReadPort);
  if (!statement || sqlite3_step(statement->get()) != SQLITE_ROW) return std::nullopt;
  // SQLite types belong to values, not columns: 8767.5 stays a real in an INTEGER column and
  // passes the CHECK, and reading it as an integer would cut it to 8767.
  if (sqlite3_column_type(statement->get(), 0) != SQLITE_INTEGER) return std::nullopt;
  const sqlite3_int64 value = sqlite3_column_int64(statement->get(), 0);
  // Tested while still 64 bits wide, since the cast below would wrap a larger number into a
  // plausible port.
  if (value < kLowestUserPort || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

Status save_pellwick_port(const fs::path& settings_dir, std::uint16_t port) {
  auto connection = open_shell_db(settings_dir);
  if (!connection) return fail(connection.error());
  auto statement = prepare_for_role(connection->get(), kSavePort);
  if (!statement) return fail(statement.error());
  sqlite3_bind_int(statement->get(), 2, port);
  return run_to_done(connection->get(), *statement);
}

// Deleting when no port is saved succeeds too, as the statement then finishes without touching a
// row.
Status delete_saved_pellwick_port(const fs::path& settings_dir) {
  auto connection = open_shell_db(settings_dir);
  if (!connection) return fail(connection.error());
  auto statement = prepare_for_role(connection->get(), kDeletePort);
  if (!statement) return fail(statement.error());
  return run_to_done(connection->get(), *statement);
}

// A variable that is set but does not parse, such as "87x67", counts as unset. It may name a port
// from 1 up, whereas a saved port starts at 1024.
std::uint16_t pellwick_engine_port() {
  const auto from_env = read_env_trimmed(kPellwickPortVariable);
  const auto settings = corvane_settings_dir();
  const auto saved = settings ? saved_pellwick_port(*settings) : std::nullopt;
  if (from_env) {
    if (auto port = parse_port(*from_env)) return *port;
  }
  return saved.value_or(kDefaultPellwickPort);
}

bool pellwick_port_env_override() {
  const auto from_env = read_env_trimmed(kPellwickPortVariable);
  return from_env && parse_port(*from_env);
}

// Only the lower bound needs a test, as the type cannot hold more than 65535.
std::optional<std::string> validate_port(std::string_view name, std::uint16_t port) {
  if (port >= kLowestUserPort) return std::nullopt;
  return "The " + std::string(name) + " port must be between " + std::to_string(kLowestUserPort) + " and 65535 (got " +
         std::to_string(port) + ").";
}

std::string loopback_address(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// Connects without blocking and lets poll keep the time limit. The host must be a numeric IPv4
// address: inet_pton looks up no names, so "localhost:8767" is false.
bool probe_loopback_port(std::string_view address, std::chrono::milliseconds within) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string host(address.substr(0, colon));
  const std::string_view port_text = address.substr(colon + 1);
  // Five digits give at most 99999, so the sum below cannot overflow; the real limit of 65535 is
  // tested after the loop.
  if (port_text.empty() || port_text.size() > 5) return false;
  unsigned port = 0;
  for (const char c : port_text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  if (port > 65535 || ::inet_pton(AF_INET, host.c_str(), &target.sin_addr) != 1) return false;
  target.sin_port = htons(static_cast<std::uint16_t>(port));

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  // EINPROGRESS means the handshake is still running; another error is final, and the probe is
  // false.
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&waiting, 1, static_cast<int>(within.count()));
    } while (ready < 0 && errno == EINTR);
    // A socket also becomes ready when its connection is refused, so SO_ERROR has to tell success
    // from failure. A ready count of 0 is the time-out.
    if (ready == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  ::close(fd);
  return connected;
}

bool probe_loopback_port(std::uint16_t port, std::chrono::milliseconds within) {
  return probe_loopback_port(loopback_address(port), within);
}

// The holder's name is optional: when no listener or no program name is found, the message says
// just "another program".
std::optional<std::string> describe_port_owner(std::uint16_t port) {
  if (loopback_port_bindable(port)) return std::nullopt;
  std::string holder = "another program";
  if (auto listener = find_port_listener(port); listener && !listener->program.empty()) {
    holder += " (" + listener->program + ")";
  }
  return "Port " + std::to_string(port) + " (Corvane's Pellwick engine) is already in use by " + holder +
         ". Close that program and start Corvane again, or choose a free port in Settings > Ports (or set " +
         kPellwickPortVariable + ").";
}

}  // namespace corvane
