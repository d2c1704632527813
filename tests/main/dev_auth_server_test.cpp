/*
 * Checks the override that points the app at an authentication server on the local machine. One
 * function decides whether a text is an acceptable origin; another puts that origin in place of
 * the build's own in the content security policy and in the compressed script that tells the page.
 * The second test serves that script afterwards, so it sees what the page would get.
 */
#include "main/dev_auth_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "framework/asset_server.hpp"

using namespace corvane;
using corvane::fw::AppContext;
using corvane::fw::serve_asset;

TEST(DevAuthServer, OnlyALoopbackHttpOriginWithAPortIsTaken) {
  struct Case {
    std::string_view raw;
    bool taken;
  };
  const Case cases[] = {
      {"http://127.0.0.1:3054", true},   {"http://127.0.0.1:1", true},
      {"http://127.0.0.1:65535", true},  {"http://127.0.0.1:65536", false},
      {"http://127.0.0.1:0", false},     {"http://127.0.0.1:03054", false},
      {"http://127.0.0.1", false},       {"http://127.0.0.1:", false},
      {"http://127.0.0.1:3054/", false}, {"http://127.0.0.1:3054; script-src *", false},
      {"http://localhost:3054", false},  {"https://127.0.0.1:3054", false},
      {"http://127.0.0.10:3054", false}, {"https://account.example.com", false},
      {" http://127.0.0.1:3054", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dev_auth_server_origin(c.raw).has_value(), c.taken) << c.raw;
  }
}

TEST(DevAuthServer, ReplacesTheBuildOriginInPolicyAndPageSetting) {
  const std::string build_script = "window.CORVANE_AUTH_SERVER = \"https://account.example.com\";\n";
  std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(build_script.size()) + 16);
  // Holds the buffer's capacity on entry and the compressed length afterwards, to which the buffer
  // is then cut.
  size_t size = packed.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, build_script.size(),
                        reinterpret_cast<const uint8_t*>(build_script.data()), &size, packed.data());
  packed.resize(size);

  AppContext context;
  context.assets.assets.push_back({"/auth-config.js", packed, build_script.size()});
  context.csp = {{"default-src", {"'self'"}},
                 {"connect-src", {"'self'", "http://127.0.0.1:*", "https://account.example.com"}},
                 {"frame-src", {"'self'", "https://account.example.com"}}};

  use_dev_auth_server(context, "https://account.example.com", "http://127.0.0.1:4100");

  EXPECT_EQ(context.csp[1].second, (std::vector<std::string>{"'self'", "http://127.0.0.1:*", "http://127.0.0.1:4100"}));
  // The build's origin stays in frame-src; of these two directives only connect-src changes.
  EXPECT_EQ(context.csp[2].second, (std::vector<std::string>{"'self'", "https://account.example.com"}));
  auto served = serve_asset(context, "/auth-config.js");
  ASSERT_TRUE(served);
  EXPECT_EQ(std::string(served->body.begin(), served->body.end()),
            "window.CORVANE_AUTH_SERVER = \"http://127.0.0.1:4100\";\n");
  EXPECT_EQ(served->content_type, "text/javascript");
}
