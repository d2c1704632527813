#pragma once
// The protocols a libcurl transfer may use, redirects included.
#include <string>

#include "platform/result.hpp"

namespace corvane {

// Limits the transfer of `curl_handle` (a CURL*) and any redirect it follows to
// `protocols`, a comma-separated list such as "https". Fails when libcurl refuses either
// limit: without it a URL or a redirect could reach another scheme.
Status limit_curl_protocols(void* curl_handle, const std::string& protocols);

}  // namespace corvane
