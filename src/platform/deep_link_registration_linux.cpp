#include "platform/deep_link_registration.hpp"

#include <string>
#include <vector>

#include "platform/desktop_entry.hpp"
#include "platform/file_io.hpp"
#include "platform/known_folders.hpp"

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

constexpr std::string_view defaults_group = "Default Applications";
constexpr std::string_view list_what = "the default applications list";
constexpr std::string_view entry_what = "the link handler entry";
constexpr std::string_view no_folders = "neither the XDG folder variable nor HOME is an absolute path";

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The scheme in lower case, or nothing when the text is not a URI scheme. Checked
// because the scheme becomes part of a key in mimeapps.list and of the entry.
std::optional<std::string> normalized_scheme(std::string_view scheme) {
  if (scheme.empty() || !is_ascii_alpha(scheme.front())) return std::nullopt;
  std::string lower;
  for (const char c : scheme) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lower;
}

std::string not_a_scheme(std::string_view scheme) {
  return "\"" + std::string(scheme) + "\" is not a URI scheme";
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// One line of a key file, classified the way GLib's reader sees it.
struct ListLine {
  enum class Kind { other, group, entry } kind = Kind::other;
  std::string_view name;   // the group's name or the entry's key
  std::string_view value;  // the entry's value
};

ListLine classify(std::string_view line) {
  const auto text = trim(line);
  if (text.empty() || text.front() == '#') return {};
  if (text.front() == '[' && text.back() == ']' && text.size() >= 2) {
    return {ListLine::Kind::group, text.substr(1, text.size() - 2), {}};
  }
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  return {ListLine::Kind::entry, trim(text.substr(0, equals)), trim(text.substr(equals + 1))};
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The desktop ids that the list's default entry for `mime_type` names, in order. Later
// entries override earlier ones and repeated groups merge, as in GLib's reader.
std::vector<std::string> default_handlers(std::string_view list, std::string_view mime_type) {
  std::vector<std::string> handlers;
  bool in_defaults = false;
  for (const auto line : split_lines(list)) {
    const auto parsed = classify(line);
    if (parsed.kind == ListLine::Kind::group) {
      in_defaults = parsed.name == defaults_group;
    } else if (parsed.kind == ListLine::Kind::entry && in_defaults && parsed.name == mime_type) {
      handlers.clear();
      std::string_view rest = parsed.value;
      while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        const auto id = trim(rest.substr(0, semicolon));
        if (!id.empty()) handlers.emplace_back(id);
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
      }
    }
  }
  return handlers;
}

// The list with `mime_type` mapped to `desktop_id` alone in [Default Applications]:
// existing entries for the type are rewritten in place, else the entry goes after the
// last entry of the first such group, else a new group is appended. Every other line
// stays as it was.
std::string with_default_handler(std::string_view list, std::string_view mime_type, std::string_view desktop_id) {
  const std::string entry = std::string(mime_type) + "=" + std::string(desktop_id);
  const auto lines = split_lines(list);
  std::vector<std::string> out;
  out.reserve(lines.size() + 3);

  bool in_defaults = false;
  bool seen_defaults = false;
  bool in_first_defaults = false;
  bool rewritten = false;
  std::size_t insert_after = 0;  // index in `out` + 1; 0 = no group seen
  for (const auto line : lines) {
    const auto parsed = classify(line);
    if (parsed.kind == ListLine::Kind::group) {
      in_defaults = parsed.name == defaults_group;
      in_first_defaults = in_defaults && !seen_defaults;
      if (in_first_defaults) insert_after = out.size() + 1;
      seen_defaults = seen_defaults || in_defaults;
      out.emplace_back(line);
      continue;
    }
    if (parsed.kind == ListLine::Kind::entry && in_defaults && parsed.name == mime_type) {
      out.push_back(entry);
      rewritten = true;
    } else {
      out.emplace_back(line);
    }
    if (parsed.kind == ListLine::Kind::entry && in_first_defaults) insert_after = out.size();
  }

  if (!rewritten) {
    if (insert_after > 0) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_after), entry);
    } else {
      if (!out.empty() && !trim(out.back()).empty()) out.emplace_back("");
      out.emplace_back("[" + std::string(defaults_group) + "]");
      out.push_back(entry);
    }
  }

  std::string text;
  for (const auto& line : out) {
    text += line;
    text += '\n';
  }
  return text;
}

std::string handler_entry_text(std::string_view program_path, std::string_view scheme) {
  const std::string exec = quote_exec_argument(program_path) + " %u";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Corvane\n"
         "Exec=" + escape_desktop_string(exec) + "\n"
         "MimeType=x-scheme-handler/" + std::string(scheme) + ";\n";
}

}  // namespace

Result<bool> deep_link_is_registered(std::string_view scheme) {
  const auto normalized = normalized_scheme(scheme);
  if (!normalized) return fail("could not check the link scheme registration", not_a_scheme(scheme));
  const auto list_path = default_applications_list_path();
  const auto entry_path = deep_link_entry_path();
  if (!list_path || !entry_path) return false;

  auto list = read_file_if_exists(*list_path);
  if (!list) return fail("could not read " + std::string(list_what) + " " + list_path->string(), list.error());
  if (!*list) return false;
  const auto handlers = default_handlers(**list, "x-scheme-handler/" + *normalized);
  if (handlers.empty() || handlers.front() != desktop_entry_file_name) return false;

  // A default that names an entry which is gone reaches nobody.
  std::error_code error;
  return std::filesystem::is_regular_file(*entry_path, error);
}

Status deep_link_register(std::string_view scheme, std::string_view program_path) {
  const auto normalized = normalized_scheme(scheme);
  if (!normalized) return fail("could not register the link scheme", not_a_scheme(scheme));
  const auto entry_path = deep_link_entry_path();
  if (!entry_path) return fail("could not find the applications folder", no_folders);
  const auto list_path = default_applications_list_path();
  if (!list_path) return fail("could not find the configuration folder", no_folders);

  if (auto usable = check_exec_path(program_path); !usable) {
    return fail("could not write " + std::string(entry_what) + " " + entry_path->string(), usable.error());
  }
  // Read the list first: if it cannot be read, nothing is written at all.
  auto list = read_file_if_exists(*list_path);
  if (!list) return fail("could not read " + std::string(list_what) + " " + list_path->string(), list.error());

  if (auto made = create_folder(entry_path->parent_path(), "the applications folder"); !made) return made;
  if (auto written = replace_file(*entry_path, handler_entry_text(program_path, *normalized), entry_what); !written) {
    return written;
  }

  const std::string updated = with_default_handler(list->value_or(""), "x-scheme-handler/" + *normalized,
                                                   desktop_entry_file_name);
  if (auto made = create_folder(list_path->parent_path(), "the configuration folder"); !made) return made;
  return replace_file(*list_path, updated, list_what);
}

}  // namespace corvane
