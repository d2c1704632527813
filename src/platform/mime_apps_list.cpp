/*
 * Reads and edits the default handlers in the text of a mimeapps.list, working on strings alone
 * and leaving files to the caller. Both functions split the text into lines, classify each one and
 * track whether the current group is the one for defaults. Reading returns the handlers of the
 * last matching entry; writing changes or adds one entry and carries every other line over as it
 * was, comments and unknown groups included.
 */
#include "platform/mime_apps_list.hpp"

namespace corvane {
namespace {

constexpr std::string_view defaults_group = "Default Applications";

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// One line of a key file, classified the way GLib's reader sees it.
struct ListLine {
  enum class Kind { other, group, entry } kind = Kind::other;
  // Both views point into the list's text, so they are valid only as long as that text is.
  std::string_view name;   // the group's name or the entry's key
  std::string_view value;  // the entry's value
};

ListLine classify(std::string_view line) {
  const auto text = trim(line);
  if (text.empty() || text.front() == '#') return {};
  if (text.front() == '[' && text.back() == ']' && text.size() >= 2) {
    return {ListLine::Kind::group, text.substr(1, text.size() - 2), {}};
  }
  // Only the first equals sign splits the line; later ones belong to the value.
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  return {ListLine::Kind::entry, trim(text.substr(0, equals)), trim(text.substr(equals + 1))};
}

// Blank lines are kept, but a final line feed adds no empty line: "a\n\nb\n" gives "a", "" and
// "b". A CR stays with its line.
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

}  // namespace

std::vector<std::string> default_handlers(std::string_view list, std::string_view mime_type) {
  std::vector<std::string> handlers;
  bool in_defaults = false;
  for (const auto line : split_lines(list)) {
    const auto parsed = classify(line);
    if (parsed.kind == ListLine::Kind::group) {
      in_defaults = parsed.name == defaults_group;
    } else if (parsed.kind == ListLine::Kind::entry && in_defaults && parsed.name == mime_type) {
      // A later entry for the same type replaces an earlier one, even from a repeated group.
      handlers.clear();
      std::string_view rest = parsed.value;
      while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        const auto id = trim(rest.substr(0, semicolon));
        // Empty items are skipped, so "a.desktop;;b.desktop;" gives two handlers.
        if (!id.empty()) handlers.emplace_back(id);
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
      }
    }
  }
  return handlers;
}

std::string with_default_handler(std::string_view list, std::string_view mime_type, std::string_view desktop_id) {
  const std::string entry = std::string(mime_type) + "=" + std::string(desktop_id);
  const auto lines = split_lines(list);
  std::vector<std::string> out;
  // Three more at most: a blank line, the group's header and the entry.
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
      // Starts just behind the first defaults header, so an entry can be added even to an empty
      // group.
      if (in_first_defaults) insert_after = out.size() + 1;
      seen_defaults = seen_defaults || in_defaults;
      out.emplace_back(line);
      continue;
    }
    // Every match is rewritten, not just the first, because default_handlers goes by the last one.
    if (parsed.kind == ListLine::Kind::entry && in_defaults && parsed.name == mime_type) {
      out.push_back(entry);
      rewritten = true;
    } else {
      out.emplace_back(line);
    }
    // Moves behind each entry but not behind comments or blank lines, so a new entry joins the
    // others ahead of the gap before the next group. With the header at index 0 and entries at 1
    // and 2, it ends at 3.
    if (parsed.kind == ListLine::Kind::entry && in_first_defaults) insert_after = out.size();
  }

  if (!rewritten) {
    if (insert_after > 0) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_after), entry);
    } else {
      // Sets the new group off with one blank line, unless the text is empty or already ends in
      // one.
      if (!out.empty() && !trim(out.back()).empty()) out.emplace_back("");
      out.emplace_back("[" + std::string(defaults_group) + "]");
      out.push_back(entry);
    }
  }

  std::string text;
  for (const auto& line : out) {
    text += line;
    // The last line gets a line feed too, even if the original text lacked it.
    text += '\n';
  }
  return text;
}

}  // namespace corvane
