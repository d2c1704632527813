#pragma once
#include <string>
#include <vector>

namespace corvane {

// The repair dialog's text for the two lists.
std::string describe_damaged_files(const std::vector<std::string>& missing, const std::vector<std::string>& modified);

}  // namespace corvane
