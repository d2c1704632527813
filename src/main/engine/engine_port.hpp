#pragma once
// The Pellwick engine's port: how a port text is read, the port the user saved in shell.db,
// the effective port (environment, then saved, then 8767), and the loopback probe.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "main/data/database_choice.hpp"
#include "platform/result.hpp"

namespace corvane {

inline constexpr std::uint16_t kDefaultPellwickPort = 8767;
inline constexpr std::uint16_t kLowestUserPort = 1024;
inline constexpr const char* kPellwickPortVariable = "PELLWICK_ENGINE_PORT";

// An optional "+" then decimal digits, nothing else, of value 1 to 65535; leading zeros
// are allowed. Not trimmed.
std::optional<std::uint16_t> parse_port_digits(std::string_view text);
// The same after surrounding white space is removed.
std::optional<std::uint16_t> parse_port(std::string_view text);

// $XDG_CONFIG_HOME/corvane, else $HOME/.config/corvane; nothing when neither resolves.
std::optional<std::filesystem::path> corvane_settings_dir();

// Creates the folder, opens (creating) shell.db read-write with a 3000 ms busy time-out
// and makes sure the app_ports table exists. Fails with the file-system or SQLite error.
Result<SqliteConnection> open_shell_db(const std::filesystem::path& settings_dir);

// The saved engine port; nothing on any database problem, no row, or a port below 1024.
std::optional<std::uint16_t> saved_pellwick_port(const std::filesystem::path& settings_dir);
// Writes (or replaces) the saved engine port; deletes it. The error is SQLite's text.
Status save_pellwick_port(const std::filesystem::path& settings_dir, std::uint16_t port);
Status delete_saved_pellwick_port(const std::filesystem::path& settings_dir);

// PELLWICK_ENGINE_PORT when it parses, else the saved port, else 8767. The saved port is
// read (and shell.db created) every time, whether the variable is set or not.
std::uint16_t pellwick_engine_port();
// PELLWICK_ENGINE_PORT is set and parses.
bool pellwick_port_env_override();

// "The {name} port must be between 1024 and 65535 (got {port})." below 1024, else nothing.
std::optional<std::string> validate_port(std::string_view name, std::uint16_t port);

// True when a TCP connection to the address ("127.0.0.1:{port}") is established within
// `within`; false for a text that is no such address.
bool probe_loopback_port(std::string_view address, std::chrono::milliseconds within = std::chrono::milliseconds(300));
bool probe_loopback_port(std::uint16_t port, std::chrono::milliseconds within = std::chrono::milliseconds(300));
std::string loopback_address(std::uint16_t port);

// Nothing when the port is free; else "Port {} (Corvane's Pellwick engine) is already in
// use by {holder}. …" naming the program that holds it where it can be found.
std::optional<std::string> describe_port_owner(std::uint16_t port);

}  // namespace corvane
