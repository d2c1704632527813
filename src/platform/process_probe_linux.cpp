#include "platform/process_probe.hpp"

#include <unistd.h>

#include <string>

#include "platform/file_io.hpp"

namespace corvane {

ProcessProbe probe_process(std::uint32_t pid) {
  if (::access("/proc/self/stat", R_OK) != 0) return ProcessProbe::Unavailable;
  const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return ProcessProbe::Gone;
  const std::string& content = *stat;
  // The state follows the command name, which is in parentheses and may hold anything.
  const auto close = content.rfind(')');
  if (close == std::string::npos || close + 2 >= content.size()) return ProcessProbe::Gone;
  return content[close + 2] == 'Z' ? ProcessProbe::Gone : ProcessProbe::Running;
}

}  // namespace corvane
