// The context the build compiled into the program, checked against the files it came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "framework/asset_server.hpp"
#include "framework/generated_context.hpp"
#include "platform/crypto.hpp"

using namespace corvane;
using namespace corvane::fw;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps each byte as stored, which the comparisons and hashes below depend on. A file
// that cannot be opened gives an empty string, not an error.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds a hash source as a Content-Security-Policy spells it, single quotes included, so the
// result can be compared with the context's hashes or searched for in a policy as it is.
std::string hash_of(std::string_view bytes) { return "'sha256-" + base64_encode(sha256(bytes)) + "'"; }

// Built on the first call and shared by the tests in this program; it is const so that no test can
// change what the next one sees.
const AppContext& context() {
  static const AppContext built = build_app_context(generated_context_data());
  return built;
}

}  // namespace

// Goes from the files on disk to the embedded table, which finds missing and stale entries. The
// count at the end covers the other direction: an embedded file that is no longer on disk makes
// the table larger than the number of files.
TEST(EmbeddedContext, EveryDistributionFileIsEmbeddedByteForByte) {
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(CORVANE_UI_DIST)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys are rooted paths with forward slashes on every platform, so "assets/x.js" below the
    // distribution folder is looked up as "/assets/x.js".
    const std::string key = "/" + fs::relative(entry.path(), CORVANE_UI_DIST).generic_string();
    const EmbeddedAsset* asset = context().assets.find(key);
    ASSERT_NE(asset, nullptr) << key;
    auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), read(entry.path())) << key;
  }
  EXPECT_EQ(context().assets.assets.size(), files);
}

TEST(EmbeddedContext, ScriptHashesMatchTheFilesAndTheInlineThemeScript) {
  std::vector<std::string> expected;
  for (const auto& entry : fs::recursive_directory_iterator(CORVANE_UI_DIST)) {
    if (entry.is_regular_file() && entry.path().extension() == ".js") expected.push_back(hash_of(read(entry.path())));
  }
  // Taken as a copy because sorting must not touch the shared context. Both lists are sorted since
  // directory iteration promises no order.
  auto global = context().hashes.global;
  std::sort(expected.begin(), expected.end());
  std::sort(global.begin(), global.end());
  EXPECT_EQ(global, expected);
  // The equality above would also hold if auth-config.js were absent from both sides, so its
  // presence is checked separately.
  EXPECT_NE(std::find(global.begin(), global.end(), hash_of(read(fs::path(CORVANE_UI_DIST) / "auth-config.js"))),
            global.end());

  // The page's one inline script, taken exactly between its tags.
  const std::string html = read(fs::path(CORVANE_UI_DIST) / "index.html");
  // Finds only a tag without attributes, so script elements that load a file through src are
  // passed over.
  const auto open = html.find("<script>");
  ASSERT_NE(open, std::string::npos);
  const auto close = html.find("</script>", open);
  // "<script>" is 8 characters long, so the body starts at open + 8 and is close - open - 8 long.
  // A browser hashes exactly this text, so even the white space next to the tags counts.
  const std::string inline_script = html.substr(open + 8, close - open - 8);
  ASSERT_NE(inline_script.find("corvane:theme"), std::string::npos);
  auto page = context().hashes.per_page.find("/index.html");
  ASSERT_NE(page, context().hashes.per_page.end());
  // Comparing with a list of one also fails when a second inline script is added to the page.
  EXPECT_EQ(page->second, std::vector<std::string>{hash_of(inline_script)});
}

// The expected values are literals, so a change to the manifest, a new version for example, needs
// the same change here.
TEST(EmbeddedContext, ManifestValuesAreCompiledIn) {
  const auto& c = context();
  EXPECT_EQ(c.package.identifier, "com.orvinta.corvane");
  EXPECT_EQ(c.package.product_name, "Corvane");
  EXPECT_EQ(c.package.version, "0.4.10");
  EXPECT_EQ(c.package.description, "Corvane \u2014 desktop shell for the AI task orchestration lumvale");
  // An assertion and not an expectation, because the next line indexes the first window.
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& main = c.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Corvane");
  EXPECT_EQ(std::make_pair(main.width, main.height), std::make_pair(1400, 900));
  EXPECT_EQ(std::make_pair(*main.min_width, *main.min_height), std::make_pair(1024, 640));
  EXPECT_FALSE(main.visible);
  ASSERT_TRUE(main.background_color);
  // Adding 0 turns the channel into an int, which a failed check prints as a number.
  EXPECT_EQ(main.background_color->r + 0, 2);
  EXPECT_EQ(main.background_color->g + 0, 6);
  EXPECT_EQ(main.background_color->b + 0, 23);
  // The window and the tray offer the icon at each size a panel or title bar draws.
  std::vector<std::pair<int, std::size_t>> icons;
  for (const auto& icon : c.default_window_icon) icons.emplace_back(icon.size, icon.rgba.size());
  // Each pixel takes 4 bytes, so the icon of size 16 must hold 16 * 16 * 4 = 1024 bytes. The order
  // of the sizes is compared too.
  EXPECT_EQ(icons, (std::vector<std::pair<int, std::size_t>>{{16, 16 * 16 * 4},
                                                             {22, 22 * 22 * 4},
                                                             {24, 24 * 24 * 4},
                                                             {32, 32 * 32 * 4},
                                                             {48, 48 * 48 * 4}}));
  EXPECT_EQ(c.plugins["deep-link"]["protocols"][0]["schemes"][0], "corvane");
  EXPECT_EQ(c.bundle_icons.size(), 5u);
}

// The manifest's page names are the ones the front end was built against.
TEST(EmbeddedContext, PageNamesMatchTheBuiltFrontEnd) {
  const PageNames& names = context().page_names;
  EXPECT_NE(read(fs::path(CORVANE_UI_DIST) / "index.html").find(names.style_nonce_placeholder), std::string::npos)
      << names.style_nonce_placeholder;
  // One script that mentions the global is enough, and once it is found the remaining files are
  // not read.
  bool bridge_used = false;
  for (const auto& entry : fs::recursive_directory_iterator(CORVANE_UI_DIST)) {
    if (entry.is_regular_file() && entry.path().extension() == ".js") {
      bridge_used = bridge_used || read(entry.path()).find("window." + names.ipc_global) != std::string::npos;
    }
  }
  EXPECT_TRUE(bridge_used) << names.ipc_global;
}

TEST(EmbeddedContext, PagePolicyIsTheManifestPolicyWithHashesAndNonce) {
  auto response = serve_asset(context(), "/");
  ASSERT_TRUE(response);
  const std::string policy = *response->content_security_policy;
  // Joined in the order the policy has to list them, the global hashes as stored and then the
  // page's own, so nothing is sorted here.
  std::string hashes;
  for (const auto& hash : context().hashes.global) hashes += " " + hash;
  hashes += " " + context().hashes.per_page.at("/index.html")[0];
  // Relies on connect-src being the second directive and on the https origin being its last
  // source; reordering the manifest's policy makes this pick another value.
  const std::string auth_origin = context().csp[1].second.back();
  EXPECT_TRUE(auth_origin.starts_with("https://")) << auth_origin;
  // regex_match has to cover the whole policy, so an added directive or source fails. Only
  // script-src is left open, by [^;]*, and the check after the match pins down its hashes.
  const std::regex shape(
      "default-src 'self'; connect-src 'self' ipc: http://ipc\\.localhost http://127\\.0\\.0\\.1:\\* "
      "ws://127\\.0\\.0\\.1:\\* https://[^ ;]+; frame-src 'self' http://127\\.0\\.0\\.1:\\* http://localhost:\\*; "
      "script-src 'self'[^;]*; style-src 'self' 'unsafe-inline' 'nonce-[0-9a-f]{32}'; img-src 'self' data: blob: asset: "
      "https://asset\\.localhost; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
  EXPECT_TRUE(std::regex_match(policy, shape)) << policy;
  // The semicolon at the end makes sure that no further source follows the last hash.
  EXPECT_NE(policy.find("script-src 'self'" + hashes + ";"), std::string::npos) << policy;
  // auth-config.js names the same origin the policy allows.
  const std::string auth_config = read(fs::path(CORVANE_UI_DIST) / "auth-config.js");
  EXPECT_NE(auth_config.find(auth_origin), std::string::npos) << auth_config;
}
