#pragma once
// The guard of the commands that only the main window may call.
#include <string>

#include "platform/result.hpp"

namespace corvane {

// Success only for the window labelled "main".
Status require_main_window(const std::string& label, const std::string& feature);

}  // namespace corvane
