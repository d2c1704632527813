#pragma once
#include <string>
#include <string_view>

namespace corvane {

// A text as one URL path segment: everything but letters, digits, "-", ".", "_" and "~"
// is percent-encoded, and a segment of only "." or ".." has its dots encoded too, so it
// can never become a dot segment.
std::string percent_encode_path_segment(std::string_view text);

}  // namespace corvane
