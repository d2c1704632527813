#pragma once
// Complete writes to a descriptor.
#include <string_view>

#include "platform/result.hpp"

namespace corvane {

// Writes every byte, retrying short and interrupted writes. The error is the OS error's
// text; what was not yet written stays unwritten.
Status write_all(int fd, std::string_view bytes);

}  // namespace corvane
