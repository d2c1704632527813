#include "updater/settings.hpp"

#include "platform/env.hpp"

#include <fstream>
#include <iterator>

namespace corvane {

// Test builds only: program tests point the updater at the stand-in server.
Result<UpdaterSettings> program_updater_settings() {
  const auto file_name = read_env_trimmed("CORVANE_UPDATER_SETTINGS_FILE");
  if (!file_name) return built_in_updater_settings();
  std::ifstream file(*file_name, std::ios::binary);
  if (!file) return fail("could not read the updater settings file " + *file_name);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto settings = parse_updater_settings(text);
  if (!settings) return fail(settings.error() + " (" + *file_name + ")");
  return settings;
}

}  // namespace corvane
