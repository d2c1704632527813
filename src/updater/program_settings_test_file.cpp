#include "updater/program_settings.hpp"

#include "platform/env.hpp"
#include "platform/file_io.hpp"

namespace corvane {

// Test builds only: program tests point the updater at the stand-in server.
Result<UpdaterSettings> program_updater_settings() {
  const auto file_name = read_env_trimmed("CORVANE_UPDATER_SETTINGS_FILE");
  if (!file_name) return built_in_updater_settings();
  const auto text = read_file(*file_name);
  if (!text) return fail("could not read the updater settings file " + *file_name);
  auto settings = parse_updater_settings(*text);
  if (!settings) return fail(settings.error() + " (" + *file_name + ")");
  return settings;
}

}  // namespace corvane
