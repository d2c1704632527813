/*
 * Resolves the user's folders from environment variables, and the program's own path from /proc.
 * The base folders share one rule: an absolute XDG variable wins, else a path below HOME, else
 * nothing. The download folder builds on the config folder, whose user-dirs.dirs is tried before
 * the fallback below HOME. The program's path is read on the first request and kept for the life
 * of the process, and the resource folder is derived from that kept value.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_io.hpp"

namespace corvane {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable is turned down here as well, since its first character is the terminator.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> xdg_or_home(const char* variable, const char* home_relative) {
  if (auto xdg = absolute_env(variable)) return xdg;
  if (auto home = absolute_env("HOME")) return *home / home_relative;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_folder() { return xdg_or_home("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> config_home_folder() { return xdg_or_home("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> cache_home_folder() { return xdg_or_home("XDG_CACHE_HOME", ".cache"); }

// Shell-style lines: XDG_DOWNLOAD_DIR="$HOME/Downloads" or an absolute path in quotes;
// anything else is ignored.
std::optional<std::filesystem::path> download_folder_in_user_dirs(std::string_view user_dirs,
                                                                  const std::optional<std::filesystem::path>& home) {
  while (!user_dirs.empty()) {
    const auto end = user_dirs.find('\n');
    const std::string_view line = user_dirs.substr(0, end);
    user_dirs.remove_prefix(end == std::string_view::npos ? user_dirs.size() : end + 1);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    // The key ends with the opening quote, so the size test keeps that quote from also counting as
    // the closing one, and keeps the length computed below from wrapping round.
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value(line.substr(key.size(), line.size() - key.size() - 1));
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      if (!home) continue;
      // Drops the five characters of "$HOME": with a home of /home/u, "$HOME/Files" becomes
      // /home/u/Files.
      value = home->string() + value.substr(5);
    }
    // The first line with an absolute path wins; a relative one is passed over and the search goes
    // on.
    if (value.starts_with("/")) return std::filesystem::path(value);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> download_folder() {
  const auto home = absolute_env("HOME");
  if (auto config = config_home_folder()) {
    if (const auto user_dirs = read_file(*config / "user-dirs.dirs")) {
      if (auto folder = download_folder_in_user_dirs(*user_dirs, home)) return folder;
    }
  }
  if (home) return *home / "Downloads";
  return std::nullopt;
}

std::optional<std::filesystem::path> runtime_folder() { return absolute_env("XDG_RUNTIME_DIR"); }

namespace {

Result<std::filesystem::path> read_current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(error.message());
  // The kernel marks a program file that was unlinked (replaced by an upgrade) this way;
  // the program's own name is what comes before.
  constexpr std::string_view deleted = " (deleted)";
  const std::string text = path.string();
  // A program whose real name ends in " (deleted)" still exists under it and keeps it.
  if (text.ends_with(deleted) && !std::filesystem::exists(path, error)) {
    return std::filesystem::path(text.substr(0, text.size() - deleted.size()));
  }
  return path;
}

}  // namespace

Result<std::filesystem::path> current_executable() {
  // Initialised once, even with several threads calling; a failure is kept just as a path is.
  static const Result<std::filesystem::path> program = read_current_executable();
  return program;
}

std::optional<std::filesystem::path> resource_folder() {
  auto exe = current_executable();
  if (!exe) return std::nullopt;
  return exe->parent_path();
}

}  // namespace corvane
