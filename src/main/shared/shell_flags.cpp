/*
 * Keeps two process-wide flags as function-local statics, initialised once, on first use.
 */
#include "main/shared/shell_flags.hpp"

namespace corvane {

std::atomic<bool>& shutting_down() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& main_revealed() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace corvane
