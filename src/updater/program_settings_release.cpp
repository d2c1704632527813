#include "updater/program_settings.hpp"

namespace corvane {

// A release build answers only with what was compiled in.
Result<UpdaterSettings> program_updater_settings() { return built_in_updater_settings(); }

}  // namespace corvane
