#pragma once
#include <optional>
#include <string>

namespace corvane {

// "Some(n)" or "None", as the logs write an exit code.
std::string describe_exit_code(std::optional<int> code);

}  // namespace corvane
