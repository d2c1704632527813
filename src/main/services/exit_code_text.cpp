/*
 * Keeps an absent exit code distinct from zero, which gives "Some(0)".
 */
#include "main/services/exit_code_text.hpp"

namespace corvane {

std::string describe_exit_code(std::optional<int> code) {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

}  // namespace corvane
