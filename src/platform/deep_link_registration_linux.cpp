/*
 * Registers the program as the desktop's handler of a link scheme and checks whether it is
 * registered. Both operations first normalise the scheme, then work on two files: the desktop
 * entry in the data folder and mimeapps.list in the configuration folder. Registration reads the
 * list, writes the entry and only then replaces the list, so that the list is not pointed at an
 * entry that failed to be written. The check goes the other way, from the list to the entry.
 */
#include "platform/deep_link_registration.hpp"

#include <string>
#include <vector>

#include "platform/desktop_entry.hpp"
#include "platform/file_io.hpp"
#include "platform/known_folders.hpp"
#include "platform/mime_apps_list.hpp"

namespace corvane {

std::optional<std::filesystem::path> deep_link_entry_path() {
  auto data = local_app_data_folder();
  if (!data) return std::nullopt;
  return *data / "applications" / desktop_entry_file_name;
}

std::optional<std::filesystem::path> default_applications_list_path() {
  auto config = config_home_folder();
  if (!config) return std::nullopt;
  return *config / "mimeapps.list";
}

namespace {

constexpr std::string_view list_what = "the default applications list";
constexpr std::string_view entry_what = "the link handler entry";
constexpr std::string_view no_folders = "neither the XDG folder variable nor HOME is an absolute path";

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The scheme in lower case, or nothing when the text is not a URI scheme. Checked
// because the scheme becomes part of a key in mimeapps.list and of the entry.
std::optional<std::string> normalized_scheme(std::string_view scheme) {
  // A scheme must begin with a letter, so "3d" is refused, as is empty text.
  if (scheme.empty() || !is_ascii_alpha(scheme.front())) return std::nullopt;
  std::string lower;
  for (const char c : scheme) {
    // Refuses characters such as ";", "=" and line breaks, which would break the key or the
    // entry's line. "Web+App" becomes "web+app", while "my_app" is refused for its underscore.
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lower;
}

std::string not_a_scheme(std::string_view scheme) { return "\"" + std::string(scheme) + "\" is not a URI scheme"; }

std::string handler_entry_text(std::string_view program_path, std::string_view scheme) {
  // The %u is added after the path has been made into an argument, so it stays a separate field
  // code that the desktop replaces with the link. The desktop-string escaping then covers the
  // whole value.
  const std::string exec = exec_argument(program_path) + " %u";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Corvane\n"
         "Exec=" +
         escape_desktop_string(exec) +
         "\n"
         "MimeType=x-scheme-handler/" +
         std::string(scheme) + ";\n";
}

}  // namespace

Result<bool> deep_link_is_registered(std::string_view scheme) {
  const auto normalized = normalized_scheme(scheme);
  if (!normalized) return fail("could not check the link scheme registration", not_a_scheme(scheme));
  const auto list_path = default_applications_list_path();
  const auto entry_path = deep_link_entry_path();
  // Without the folders nothing can be registered, so this is a plain false here, whereas
  // deep_link_register fails in the same case.
  if (!list_path || !entry_path) return false;

  auto list = read_file_if_exists(*list_path);
  if (!list) return fail("could not read " + std::string(list_what) + " " + list_path->string(), list.error());
  // The read succeeded but there is no such file, which is different from the read error above.
  if (!*list) return false;
  const auto handlers = default_handlers(**list, "x-scheme-handler/" + *normalized);
  // Only the first handler counts: when our entry stands second, another program is the default.
  if (handlers.empty() || handlers.front() != desktop_entry_file_name) return false;

  // A default that names an entry which is gone reaches nobody.
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be examined counts as no entry.
  return std::filesystem::is_regular_file(*entry_path, error);
}

Status deep_link_register(std::string_view scheme, std::string_view program_path) {
  const auto normalized = normalized_scheme(scheme);
  if (!normalized) return fail("could not register the link scheme", not_a_scheme(scheme));
  const auto entry_path = deep_link_entry_path();
  if (!entry_path) return fail("could not find the applications folder", no_folders);
  const auto list_path = default_applications_list_path();
  if (!list_path) return fail("could not find the configuration folder", no_folders);

  // Checked before any folder or file is touched, so an unusable path leaves the desktop's
  // settings unchanged.
  if (auto usable = check_exec_path(program_path); !usable) {
    return fail("could not write " + std::string(entry_what) + " " + entry_path->string(), usable.error());
  }
  // Read the list first: if it cannot be read, nothing is written at all.
  auto list = read_file_if_exists(*list_path);
  if (!list) return fail("could not read " + std::string(list_what) + " " + list_path->string(), list.error());

  if (auto made = create_folder(entry_path->parent_path(), "the applications folder"); !made) return made;
  // If this fails the list is left alone, and the previous default handler stays in force.
  if (auto written = replace_file(*entry_path, handler_entry_text(program_path, *normalized), entry_what); !written) {
    return written;
  }

  // A missing list is treated as empty text, so a first registration creates the file.
  const std::string updated = with_default_handler(list->value_or(""), "x-scheme-handler/" + *normalized,
                                                   desktop_entry_file_name);
  if (auto made = create_folder(list_path->parent_path(), "the configuration folder"); !made) return made;
  return replace_file(*list_path, updated, list_what);
}

}  // namespace corvane
