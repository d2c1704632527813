/*
 * Limits a curl handle to one URL scheme and checks that a scheme libcurl does not know comes back
 * as an error with the scheme and libcurl's own text, not as a silent success.
 */
#include "platform/curl_protocols.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

using namespace corvane;

TEST(CurlProtocols, ALimitLibcurlRefusesIsAnError) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  ASSERT_TRUE(curl);
  EXPECT_TRUE(limit_curl_protocols(curl.get(), "https"));
  EXPECT_TRUE(limit_curl_protocols(curl.get(), "http"));
  auto refused = limit_curl_protocols(curl.get(), "no-such-scheme");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::string("could not limit the HTTP client to no-such-scheme: ") +
                                 curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
}
