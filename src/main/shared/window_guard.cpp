/*
 * Matches the label exactly; any other label fails with the feature named.
 */
#include "main/shared/window_guard.hpp"

namespace corvane {

Status require_main_window(const std::string& label, const std::string& feature) {
  if (label == "main") return {};
  return fail(feature + " is available only to the main window");
}

}  // namespace corvane
