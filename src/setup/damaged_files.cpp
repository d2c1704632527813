/*
 * Builds the repair text from the two path lists: a line for each list that is not empty, with its
 * full count and its first paths, between a fixed heading and the reinstall advice.
 */
#include "setup/damaged_files.hpp"

namespace corvane {
namespace {

std::string group_line(const char* label, const std::vector<std::string>& paths) {
  constexpr std::size_t kShown = 8;
  std::string line = std::string(label) + " (" + std::to_string(paths.size()) + "): ";
  for (std::size_t i = 0; i < paths.size() && i < kShown; ++i) {
    if (i > 0) line += ", ";
    line += paths[i];
  }
  // With 10 paths the line says (10), names the first 8 and ends in " and 2 more".
  if (paths.size() > kShown) line += " and " + std::to_string(paths.size() - kShown) + " more";
  return line;
}

}  // namespace

std::string describe_damaged_files(const std::vector<std::string>& missing, const std::vector<std::string>& modified) {
  std::string groups;
  if (!missing.empty()) groups += group_line("Missing", missing);
  if (!modified.empty()) {
    if (!groups.empty()) groups += "\n";
    groups += group_line("Modified or corrupt", modified);
  }
  return "Corvane's installed files are damaged:\n" + groups +
         "\n\nReinstall Corvane over the existing install to restore them; your data is kept.";
}

}  // namespace corvane
