/*
 * Formats a limit without rounding: 60000 gives "60 s", 1500 gives "1500 ms".
 */
#include "main/shared/wait_limit.hpp"

namespace corvane {

std::string describe_wait_limit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace corvane
