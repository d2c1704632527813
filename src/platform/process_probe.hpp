#pragma once
// Whether another process, named by its pid, is still running.
#include <cstdint>

namespace corvane {

enum class ProcessProbe { Running, Gone, Unavailable };

// Running while /proc/<pid> exists and is not a zombie; Unavailable when /proc cannot be read.
ProcessProbe probe_process(std::uint32_t pid);

}  // namespace corvane
