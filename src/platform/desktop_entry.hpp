#pragma once
// Writing freedesktop desktop entries: the Exec quoting rules, the string escaping of
// values, and a replacement that a crash cannot leave half-written.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// The desktop id shared by the autostart entry and the deep-link handler entry.
inline constexpr std::string_view desktop_entry_file_name = "com.orvinta.corvane.desktop";

// One Exec argument in double quotes, with `"`, `` ` ``, `$` and `\` escaped by a
// backslash and `%` doubled so that launchers do not read it as a field code.
std::string quote_exec_argument(std::string_view argument);

// One Exec argument as launchers read it: bare (with `%` doubled) unless it holds a
// character that the command line reserves, and quoted as above only then. Launchers
// that take the first word of Exec literally, quotes included, as xdg-open's generic mode
// does, can then start a program whose path needs no quoting.
std::string exec_argument(std::string_view argument);

// A value as a desktop-entry string: `\` doubled, and line feed, carriage return and tab
// written as `\n`, `\r`, `\t` so that a value can never spill onto a line of its own.
std::string escape_desktop_string(std::string_view value);

// Fails when `path` cannot stand in an Exec line: empty, not valid UTF-8, or holding a
// NUL. The error is the reason alone, for the caller to put behind its own text.
Status check_exec_path(std::string_view path);

// Makes `folder` and its parents. Error: "could not create {what} {folder}: {OS error}".
Status create_folder(const std::filesystem::path& folder, std::string_view what);

// Replaces the file at `target` with `contents` through a sibling temporary file
// ("{name}.tmp-{pid}") renamed over it, so readers see the old file or the new one and
// never a torn one. A symbolic link at `target` is kept and its destination replaced.
// An existing file's permission bits are kept; a new file gets 0644 less the umask.
// Error: "could not write {what} {target}: {OS error}"; the temporary file is removed.
Status replace_file(const std::filesystem::path& target, std::string_view contents, std::string_view what);

}  // namespace corvane
