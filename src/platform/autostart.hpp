#pragma once
// Starting the shell at login, hidden in the tray: an XDG autostart entry that runs the
// program with --minimized.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// $XDG_CONFIG_HOME/autostart/com.orvinta.corvane.desktop (else under ~/.config); nothing
// when neither folder can be resolved.
std::optional<std::filesystem::path> autostart_entry_path();

// True when the entry exists, whatever it holds.
bool autostart_enabled();

// Enable writes the entry for `program_display_path`, replacing any earlier one; disable
// deletes it, and does nothing at all when there is none.
Status set_autostart(std::string_view program_display_path, bool enable);

}  // namespace corvane
