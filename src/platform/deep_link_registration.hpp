#pragma once
// Making the shell the desktop's handler of its link scheme: a desktop entry that takes
// the link as its argument, named as the default handler of x-scheme-handler/{scheme}
// in the user's mimeapps.list.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// $XDG_DATA_HOME/applications/com.orvinta.corvane.desktop (else under ~/.local/share).
std::optional<std::filesystem::path> deep_link_entry_path();
// $XDG_CONFIG_HOME/mimeapps.list (else under ~/.config).
std::optional<std::filesystem::path> default_applications_list_path();

// True when mimeapps.list names our entry as the scheme's default handler (the first of
// its list) and the entry exists. A missing list is false; an unreadable one or a text
// that is not a URI scheme is an error.
Result<bool> deep_link_is_registered(std::string_view scheme);

// Writes the entry with Exec "{program_path}" %u and MimeType x-scheme-handler/{scheme};
// then names it the scheme's default in mimeapps.list, keeping every other line of an
// existing list. The scheme is matched without regard to case and written in lower case.
Status deep_link_register(std::string_view scheme, std::string_view program_path);

}  // namespace corvane
