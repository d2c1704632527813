/*
 * Puts callers and commands to check_capability under the capability document the application
 * ships, and compares the verdict or the refusal text with a fixed expectation. Two of the tests
 * load that document through shipped(), so a change to default.json that widens or narrows what a
 * listed page may do fails here. The last test leaves the shipped document aside and gives
 * parse_capability small inline documents that it has to refuse.
 */
#include "framework/capability.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace corvane::fw;

namespace {
// Reads the document from the source tree, so an edit is tested without being installed anywhere.
// If the file cannot be opened the text stays empty and json::parse throws, which fails the
// calling test.
Capability shipped() {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/app/capabilities/default.json");
  std::stringstream text;
  text << in.rdbuf();
  return *parse_capability(nlohmann::json::parse(text.str()));
}
}  // namespace

TEST(Capability, ShippedCapabilityAllowsExactlyWhatThePagesNeed) {
  const Capability capability = shipped();
  struct Case {
    const char* label;
    bool app_origin;
    const char* command;
    bool allowed;
  };
  // The refused rows matter as much as the granted ones, because a permission added by mistake
  // shows up only there.
  const Case cases[] = {
      {"main", true, "window|close", true},
      {"main", true, "window|set_focus", true},
      {"main", true, "window|set_theme", true},
      {"main", true, "window|unminimize", true},
      {"main", true, "webview|create_webview_window", true},
      {"main", true, "dialog|open", true},
      {"main", true, "shell|open", true},
      {"main", true, "deep-link|get_current", true},
      {"main", true, "deep-link|is_registered", true},
      {"main", true, "deep-link|register", true},
      {"main", true, "event|listen", true},
      {"main", true, "event|emit_to", true},
      {"main", true, "window|is_visible", true},
      {"pellwick-popout", true, "window|set_focus", true},
      {"main", true, "window|show", false},
      {"main", true, "window|hide", false},
      {"main", true, "window|set_position", false},
      {"main", true, "window|set_size", false},
      {"main", true, "app|app_show", false},
      {"main", true, "app|app_hide", false},
      {"main", true, "store|set", false},
      {"main", false, "window|set_focus", false},                // not an application page
      {"corvane-chat-popout", true, "window|set_focus", false},  // not a covered window
      {"corvane-chat-popout", true, "event|listen", false},
  };
  for (const auto& c : cases) {
    // The second member is true in each row, so rows differ only by label, origin and command.
    auto result = check_capability(capability, {c.label, true, c.app_origin}, c.command);
    EXPECT_EQ(result.has_value(), c.allowed) << c.label << " " << c.command;
  }
}

TEST(Capability, RefusalsSayWhatWasRefusedAndWhy) {
  const Capability capability = shipped();
  auto show = check_capability(capability, {"main", true, true}, "window|show");
  ASSERT_FALSE(show);
  EXPECT_EQ(show.error(), "window|show not allowed. Permission window:allow-show is not granted to window \"main\"");
  // The shipped document grants window|close to "main", so only the label can cause this refusal,
  // and the text speaks of the window instead of a missing permission.
  auto chat = check_capability(capability, {"corvane-chat-popout", true, true}, "window|close");
  ASSERT_FALSE(chat);
  EXPECT_NE(chat.error().find("no capability covers this window"), std::string::npos);
}

TEST(Capability, MalformedDocumentsAreRefused) {
  EXPECT_FALSE(
      parse_capability(nlohmann::json::parse(R"({"identifier":"x","windows":["main"],"permissions":["nonsense"]})")));
  // This name has the form of a permission set but belongs to no known plugin.
  EXPECT_FALSE(parse_capability(
      nlohmann::json::parse(R"({"identifier":"x","windows":["main"],"permissions":["core:nosuch:default"]})")));
  // Here the identifier is missing.
  EXPECT_FALSE(parse_capability(nlohmann::json::parse(R"({"windows":["main"],"permissions":[]})")));
}
