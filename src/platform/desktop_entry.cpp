#include "platform/desktop_entry.hpp"

#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/env.hpp"

namespace corvane {

std::string quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    switch (c) {
      case '"':
      case '`':
      case '$':
      case '\\':
        quoted += '\\';
        quoted += c;
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::string exec_argument(std::string_view argument) {
  // The characters the desktop entry format reserves in Exec arguments, and parentheses,
  // which a shell would read as well.
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  if (argument.empty() || argument.find_first_of(reserved) != std::string_view::npos) {
    return quote_exec_argument(argument);
  }
  std::string bare;
  for (const char c : argument) {
    bare += c;
    if (c == '%') bare += '%';
  }
  return bare;
}

std::string escape_desktop_string(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

Status check_exec_path(std::string_view path) {
  if (path.empty()) return fail("the program path is empty");
  if (path.find('\0') != std::string_view::npos) return fail("the program path holds a NUL character");
  // Desktop entries are UTF-8; launchers refuse an entry that is not.
  if (!is_valid_utf8(path)) return fail("the program path is not valid UTF-8");
  return {};
}

Status create_folder(const std::filesystem::path& folder, std::string_view what) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // A file in the folder's place is no error to create_directories.
  if (!error && !std::filesystem::is_directory(folder, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) {
    return fail("could not create " + std::string(what) + " " + folder.string(), error.message());
  }
  return {};
}

namespace {

// The file that really gets replaced: the destination of a symbolic link (a dotfile
// manager's link must stay a link), else the target itself.
std::filesystem::path replacement_target(const std::filesystem::path& target) {
  std::error_code error;
  if (!std::filesystem::is_symlink(target, error)) return target;
  auto resolved = std::filesystem::weakly_canonical(target, error);
  return error ? target : resolved;
}

Status replace_file_contents(const std::filesystem::path& target, std::string_view contents) {
  auto temporary = target;
  temporary += ".tmp-" + std::to_string(static_cast<long>(::getpid()));
  // An existing file keeps its permission bits.
  mode_t mode = 0644;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
  return replace_file_atomically(target, temporary, contents, mode);
}

}  // namespace

Status replace_file(const std::filesystem::path& target, std::string_view contents, std::string_view what) {
  auto written = replace_file_contents(replacement_target(target), contents);
  if (!written) return fail("could not write " + std::string(what) + " " + target.string(), written.error());
  return {};
}

}  // namespace corvane
