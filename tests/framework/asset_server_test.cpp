/*
 * Checks how requests are turned into responses from a table of brotli-packed assets: which asset
 * a path leads to, its content type, and the security policy and nonce that HTML gets. Fixture
 * packs each text and enters it in an AppContext, which the tests then hand to serve_asset. A test
 * sets the policy and hashes on that context before the first request, since the response is made
 * from them.
 */
#include "framework/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>

using namespace corvane::fw;

namespace {

// A table of real brotli assets, as the build makes them.
struct Fixture {
  // Keeps the packed bytes alive as long as the context whose table is built from them, so a
  // Fixture must outlive the requests made on it.
  std::vector<std::vector<std::uint8_t>> storage;
  AppContext context = [] {
    AppContext made;
    made.page_names.style_nonce_placeholder = "__CORVANE_STYLE_NONCE__";
    return made;
  }();

  // Packs the text and enters it with its unpacked length, which the server gets along with the
  // packed bytes.
  void add(const std::string& key, const std::string& text) {
    size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> packed(size);
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, packed.data());
    // The encoder takes size as the room available and sets it to the length written, so the spare
    // bytes at the end are cut off here.
    packed.resize(size);
    storage.push_back(std::move(packed));
    context.assets.assets.push_back({key, storage.back(), text.size()});
    // Sorting after each addition keeps the table in key order, whatever order a test adds its
    // pages in.
    std::sort(context.assets.assets.begin(), context.assets.assets.end(),
              [](auto& a, auto& b) { return a.key < b.key; });
  }
};

std::string text_of(const AssetResponse& response) { return std::string(response.body.begin(), response.body.end()); }

}  // namespace

TEST(AssetServer, PathsFallBackToThePageItself) {
  Fixture f;
  f.storage.reserve(8);
  f.add("/index.html", "<html>index</html>");
  f.add("/about.html", "<html>about</html>");
  f.add("/docs/index.html", "<html>docs</html>");
  f.add("/assets/app-1.js", "console.log(1)");
  struct Case {
    const char* request;
    const char* served;
  };
  // The rows show the fallbacks: "/about" finds "/about.html", "/docs" finds "/docs/index.html",
  // and anything else gets the index page, even a missing script. A query string plays no part in
  // the choice.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/assets/app-1.js", "/assets/app-1.js"},
      {"/settings", "/index.html"},
      {"/studio/workflows/42", "/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/?pellwick-popout=1", "/index.html"},
  };
  for (const auto& c : cases) {
    auto response = serve_asset(f.context, c.request);
    ASSERT_TRUE(response) << c.request;
    EXPECT_EQ(response->key, c.served) << c.request;
  }
}

// The last fallback is itself an asset, so a table without "/index.html" has nothing to offer for
// an unknown path.
TEST(AssetServer, WithoutTheIndexPageAMissingPathIsNotFound) {
  Fixture f;
  f.storage.reserve(2);
  f.add("/app.js", "x");
  EXPECT_FALSE(serve_asset(f.context, "/nothing"));
  EXPECT_TRUE(serve_asset(f.context, "/app.js"));
}

TEST(AssetServer, ContentTypesFollowTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  const Case cases[] = {{"/index.html", "text/html"},         {"/assets/a.js", "text/javascript"},
                        {"/assets/a.css", "text/css"},        {"/favicon.png", "image/png"},
                        {"/model.glb", "model/gltf-binary"},  {"/font.woff2", "font/woff2"},
                        {"/blob", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

TEST(AssetServer, HtmlGetsThePolicyWithHashesAndAFreshNoncePerResponse) {
  Fixture f;
  f.storage.reserve(2);
  // The placeholder stands once in an attribute and once in plain text, to show that every
  // occurrence is replaced.
  f.add("/index.html", "<style nonce=\"__CORVANE_STYLE_NONCE__\"></style><p>__CORVANE_STYLE_NONCE__</p>");
  f.context.csp = {{"default-src", {"'self'"}},
                   {"script-src", {"'self'"}},
                   {"style-src", {"'self'", "'unsafe-inline'"}},
                   {"frame-ancestors", {"'none'"}}};
  // Hashes belong to script-src: the global ones come first, then those listed for the page being
  // served.
  f.context.hashes.global = {"'sha256-AAA='", "'sha256-BBB='"};
  f.context.hashes.per_page["/index.html"] = {"'sha256-PAGE='"};

  auto first = serve_asset(f.context, "/");
  auto second = serve_asset(f.context, "/");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->content_security_policy);
  // The nonce is 32 hexadecimal digits, added at the end of style-src. It is captured so that the
  // body can be checked for the same value.
  const std::regex shape(
      "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-PAGE='; "
      "style-src 'self' 'unsafe-inline' 'nonce-([0-9a-f]{32})'; frame-ancestors 'none'");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*first->content_security_policy, match, shape)) << *first->content_security_policy;
  const std::string nonce = match[1];
  EXPECT_EQ(text_of(*first), "<style nonce=\"" + nonce + "\"></style><p>" + nonce + "</p>");
  // Hashes and directives are equal in both responses, so a difference can only come from the
  // nonce.
  EXPECT_NE(*first->content_security_policy, *second->content_security_policy);
}

TEST(AssetServer, ScriptsAreServedUnchangedWithoutAPolicy) {
  Fixture f;
  f.storage.reserve(2);
  f.add("/index.html", "<html></html>");
  // Contains the placeholder on purpose: replacement is for HTML, and a script must come back byte
  // for byte.
  f.add("/app.js", "var nonce = '__CORVANE_STYLE_NONCE__';");
  auto response = serve_asset(f.context, "/app.js");
  ASSERT_TRUE(response);
  EXPECT_FALSE(response->content_security_policy);
  EXPECT_EQ(text_of(*response), "var nonce = '__CORVANE_STYLE_NONCE__';");
}

TEST(AssetServer, CorruptAssetIsAnErrorNotGarbage) {
  AppContext context;
  // Entered by hand because Fixture would pack it properly. Five bytes that are no brotli stream
  // claim to unpack to 100, and the request must fail with the asset's key in the error.
  static const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  context.assets.assets.push_back({"/index.html", junk, 100});
  auto response = serve_asset(context, "/");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "could not decompress the embedded asset /index.html");
}
