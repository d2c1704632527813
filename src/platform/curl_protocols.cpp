/*
 * Applies one protocol list to a curl handle twice, for the first request and for redirects,
 * stopping at the first refusal.
 */
#include "platform/curl_protocols.hpp"

#include <curl/curl.h>

#if LIBCURL_VERSION_NUM < 0x075500
#error "libcurl 7.85 or newer is needed for CURLOPT_PROTOCOLS_STR"
#endif

namespace corvane {

Status limit_curl_protocols(void* curl_handle, const std::string& protocols) {
  for (const CURLoption option : {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR}) {
    // An older libcurl at run time may refuse these options, so the result is checked.
    if (const CURLcode code = curl_easy_setopt(curl_handle, option, protocols.c_str()); code != CURLE_OK) {
      return fail("could not limit the HTTP client to " + protocols, curl_easy_strerror(code));
    }
  }
  return {};
}

}  // namespace corvane
