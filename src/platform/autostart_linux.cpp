/*
 * Turns start at login on or off by writing or deleting one desktop entry. The entry's presence is
 * the whole state: no other record is kept, and the content is not read back. Both directions
 * resolve the path afresh on each call.
 */
#include "platform/autostart.hpp"

#include <string>
#include <system_error>

#include "platform/desktop_entry.hpp"
#include "platform/known_folders.hpp"

namespace corvane {

std::optional<std::filesystem::path> autostart_entry_path() {
  auto config = config_home_folder();
  if (!config) return std::nullopt;
  return *config / "autostart" / desktop_entry_file_name;
}

bool autostart_enabled() {
  auto entry = autostart_entry_path();
  if (!entry) return false;
  std::error_code error;
  // The entry itself counts, even a dangling link, so that disabling can remove it.
  const auto status = std::filesystem::symlink_status(*entry, error);
  // An entry whose status cannot be read counts as not enabled.
  return !error && status.type() != std::filesystem::file_type::not_found;
}

namespace {

constexpr std::string_view entry_what = "the autostart entry";

std::string autostart_entry_text(std::string_view program_path) {
  // The path is quoted alone, so --minimized stays a separate argument; the finished command is
  // then escaped once more as a desktop-file string.
  const std::string exec = exec_argument(program_path) + " --minimized";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Corvane\n"
         "Exec=" +
         escape_desktop_string(exec) + "\n";
}

}  // namespace

Status set_autostart(std::string_view program_display_path, bool enable) {
  auto entry = autostart_entry_path();
  if (!entry) {
    return fail("could not find the autostart folder", "neither XDG_CONFIG_HOME nor HOME is an absolute path");
  }
  if (!enable) {
    if (!autostart_enabled()) return {};
    std::error_code error;
    // Removes a link itself, not what it points to. An entry that vanished since the check above
    // sets no error.
    std::filesystem::remove(*entry, error);
    if (error) return fail("could not remove " + std::string(entry_what) + " " + entry->string(), error.message());
    return {};
  }
  // Checked before anything is created, so a refused path leaves the disk and any earlier entry as
  // they were.
  if (auto usable = check_exec_path(program_display_path); !usable) {
    return fail("could not write " + std::string(entry_what) + " " + entry->string(), usable.error());
  }
  if (auto made = create_folder(entry->parent_path(), "the autostart folder"); !made) return made;
  return replace_file(*entry, autostart_entry_text(program_display_path), entry_what);
}

}  // namespace corvane
