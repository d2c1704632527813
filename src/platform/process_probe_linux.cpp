#include "platform/process_probe.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace corvane {

ProcessProbe probe_process(std::uint32_t pid) {
  std::ifstream self("/proc/self/stat");
  if (!self) return ProcessProbe::Unavailable;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return ProcessProbe::Gone;
  std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state follows the command name, which is in parentheses and may hold anything.
  const auto close = content.rfind(')');
  if (close == std::string::npos || close + 2 >= content.size()) return ProcessProbe::Gone;
  return content[close + 2] == 'Z' ? ProcessProbe::Gone : ProcessProbe::Running;
}

}  // namespace corvane
