#pragma once
// How a wait that gives up names its limit in the line it writes.
#include <chrono>
#include <string>

namespace corvane {

// "60 s" for a whole number of seconds, else "300 ms".
std::string describe_wait_limit(std::chrono::milliseconds limit);

}  // namespace corvane
