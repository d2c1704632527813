/*
 * Turns autostart on by default once and lets pages read and change it. A marker file in the
 * application's data folder separates the one-time default from later choices made through the
 * commands.
 */
#include "main/commands/autostart_commands.hpp"

#include <fstream>
#include <system_error>

#include "platform/autostart.hpp"
#include "platform/known_folders.hpp"
#include "platform/private_folders.hpp"

namespace corvane {

void apply_autostart_default() {
  auto program = current_executable();
  auto local = local_app_data_folder();
  if (!program || !local) return;
  const auto folder = *local / "com.orvinta.corvane";
  const auto marker = folder / "autostart-default";
  std::error_code error;
  // With the marker present the setting is left alone, so a user who turned autostart off keeps it
  // off.
  if (std::filesystem::exists(marker, error)) return;
  if (!set_autostart(program->string(), true)) return;
  // The same folder is the default data folder, which is owner-only.
  (void)create_private_folders(folder);
  // Written only after autostart was enabled, so a failed attempt leaves no marker.
  std::ofstream(marker, std::ios::binary | std::ios::trunc) << kAutostartMarkerText;
}

void autostart_status_command(fw::App&, fw::InvokeMessage& message) { message.responder->resolve(autostart_enabled()); }

void autostart_set_command(fw::App&, fw::InvokeMessage& message, AutostartSetArgs args) {
  auto program = current_executable();
  if (!program) return message.responder->reject(program.error());
  if (auto changed = set_autostart(program->string(), args.enabled); !changed) {
    return message.responder->reject(changed.error());
  }
  // Answers with the state read back, not with the requested value.
  message.responder->resolve(autostart_enabled());
}

}  // namespace corvane
