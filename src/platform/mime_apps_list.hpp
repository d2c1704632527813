#pragma once
// The user's mimeapps.list, a key file read the way GLib reads it: who handles a type by
// default, and the list rewritten to name another handler with every other line kept.
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The desktop ids that the list's default entry for `mime_type` names, in order. Later
// entries override earlier ones and repeated groups merge, as in GLib's reader.
std::vector<std::string> default_handlers(std::string_view list, std::string_view mime_type);

// The list with `mime_type` mapped to `desktop_id` alone in [Default Applications]:
// existing entries for the type are rewritten in place, else the entry goes after the
// last entry of the first such group, else a new group is appended. Every other line
// stays as it was.
std::string with_default_handler(std::string_view list, std::string_view mime_type, std::string_view desktop_id);

}  // namespace corvane
