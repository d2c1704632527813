#pragma once
// Which updater settings this build uses; the build compiles one of its two definitions.
#include "platform/result.hpp"
#include "updater/settings.hpp"

namespace corvane {

// The settings the program uses: the built-in ones in a release build; in a test build
// (CORVANE_UPDATER_TEST_SETTINGS) those of the file named by CORVANE_UPDATER_SETTINGS_FILE
// when it is set.
Result<UpdaterSettings> program_updater_settings();

}  // namespace corvane
