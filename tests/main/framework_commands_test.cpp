// The framework commands the pages use, under the shipped capability.
#include <gtest/gtest.h>

#include <filesystem>

#include "main/commands/ipc_dispatcher.hpp"
#include "support/headless_app.hpp"

using namespace corvane;
using corvane::testing::HeadlessApp;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// Builds and starts an app whose invoke handler is the real command dispatcher, so a test's invoke
// takes the route a page's call takes. The builder lambda captures `args` by reference, so it must
// not be run after this function returns. By default the command line holds the program name
// alone, without a link or switch.
std::unique_ptr<HeadlessApp> started(std::vector<std::string> args = {"corvane"}) {
  auto h = std::make_unique<HeadlessApp>(
      [&](fw::AppBuilder& builder) {
        builder.args(args);
        builder.invoke_handler(dispatch_ipc_command);
        builder.setup(corvane::testing::open_hidden_main_window);
      },
      corvane::testing::deep_link_test_context());
  // Started before it is handed over, so a test can invoke commands at once.
  h->start();
  return h;
}

}  // namespace

// Follows one creation request into the window definition, then tries requests that must fail, and
// last checks what the created windows may call themselves.
TEST(FrameworkCommands, CreateWebviewWindowWithWhatThePageAsks) {
  auto h = started();
  auto created = h->invoke("main", "webview|create_webview_window",
                           {{"options",
                             {{"label", "pellwick-popout"},
                              {"url", "/?pellwick-popout=1"},
                              {"title", "Pellwick"},
                              {"width", 420},
                              {"height", 640},
                              {"minWidth", 320},
                              {"minHeight", 480}}}});
  // The later checks look up this window, so the test stops here with the refusal text if none was
  // made.
  ASSERT_TRUE(created) << created.error();
  auto popout = h->backend().window("pellwick-popout");
  ASSERT_TRUE(popout);
  EXPECT_EQ(popout->definition.url, "/?pellwick-popout=1");
  EXPECT_EQ(popout->definition.title, "Pellwick");
  EXPECT_EQ(std::make_pair(popout->definition.width, popout->definition.height), std::make_pair(420, 640));
  // The minimum size is optional in the definition, hence the dereference.
  EXPECT_EQ(*popout->definition.min_width, 320);

  // Refused because the label is taken by the window made above; the next two fail on the
  // characters of the label and on a file URL.
  EXPECT_FALSE(h->invoke("main", "webview|create_webview_window", {{"options", {{"label", "pellwick-popout"}}}}));
  EXPECT_FALSE(h->invoke("main", "webview|create_webview_window", {{"options", {{"label", "bad label!"}}}}));
  EXPECT_FALSE(h->invoke("main", "webview|create_webview_window",
                         {{"options", {{"label", "x"}, {"url", "file:///etc/passwd"}}}}));
  // The new window may use the framework; a chat window with another label may not.
  EXPECT_TRUE(h->invoke("pellwick-popout", "window|set_focus"));
  // Asserted, because the refusal expected below would prove nothing if the calling window had
  // never been created.
  ASSERT_TRUE(h->invoke("main", "webview|create_webview_window",
                        {{"options", {{"label", "corvane-chat-popout"}, {"url", "http://127.0.0.1:5555/chat"}}}}));
  EXPECT_FALSE(h->invoke("corvane-chat-popout", "window|close"));
}

TEST(FrameworkCommands, ShellOpensOnlyWebAndMailLinks) {
  auto h = started();
  // The last entry has its scheme in capitals, so the comparison must ignore case.
  for (const char* url :
       {"https://orvinta.com/docs", "http://127.0.0.1:8767/", "mailto:help@orvinta.com", "HTTPS://A.B"}) {
    EXPECT_TRUE(h->invoke("main", "shell|open", {{"path", url}})) << url;
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "corvane://auth", "/usr/bin/xterm", "https://",
                          "https://a b", "smb://host/share"}) {
    auto refused = h->invoke("main", "shell|open", {{"path", url}});
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error(),
              std::string("the URL ") + url + " is not allowed to be opened: only http, https and mailto links");
  }
  // Four links were accepted above, and the seven refused ones must have added nothing to the
  // list.
  EXPECT_EQ(h->backend().opened_urls().size(), 4u);

  // A mail link reaches the mail program without the fields that attach files.
  ASSERT_TRUE(h->invoke("main", "shell|open", {{"path", "mailto:help@orvinta.com?subject=Logs&attach=/etc/passwd"}}));
  // The subject stays and only the attach field is cut, so the link is rewritten instead of
  // refused.
  EXPECT_EQ(h->backend().opened_urls().back(), "mailto:help@orvinta.com?subject=Logs");

  // One that would add header lines of its own reaches nothing.
  auto injected = h->invoke("main", "shell|open", {{"path", "mailto:help@orvinta.com?subject=Hi%0D%0ABcc:x@y.z"}});
  // `%0D%0A` is an encoded carriage return and line feed, so the check has to look at the decoded
  // field.
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error(),
            "the URL mailto:help@orvinta.com?subject=Hi%0D%0ABcc:x@y.z is not allowed to be opened: its subject field "
            "holds a line break");
  // Four web and mail links plus the one trimmed mail link make five; the refused one is not among
  // them.
  EXPECT_EQ(h->backend().opened_urls().size(), 5u);
}

TEST(FrameworkCommands, DialogOpenRepliesWithTheChoiceOrNull) {
  auto h = started();
  // Called on the backend, which gives a reply to be collected later with get(). The answer comes
  // from this same test further down, so waiting for it here would block.
  auto single = h->backend().invoke("main", "dialog|open",
                                    {{"options", {{"directory", true}, {"title", "Models folder"}}}});
  auto several = h->backend().invoke(
      "main", "dialog|open",
      {{"options", {{"multiple", true}, {"filters", {{{"name", "Models"}, {"extensions", {"gguf"}}}}}}}});
  auto cancelled = h->backend().invoke("main", "dialog|open", fw::Json::object());
  auto dialogs = h->backend().open_file_dialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_TRUE(dialogs[0].directory);
  EXPECT_EQ(dialogs[0].title, "Models folder");
  EXPECT_EQ(dialogs[1].filters[0].second, std::vector<std::string>{"gguf"});
  // The index is 0 each time because an answered dialog leaves the list and the next moves to the
  // front, so the answers go out in the order of the calls.
  h->backend().answer_file_dialog(0, std::vector<std::string>{"/models"});
  h->backend().answer_file_dialog(0, std::vector<std::string>{"/a.gguf", "/b.gguf"});
  h->backend().answer_file_dialog(0, std::nullopt);
  // The shape of the reply follows the request: one choice is a bare string, `multiple` gives an
  // array, and a cancelled dialog gives null.
  EXPECT_EQ(single.get().value(), "/models");
  EXPECT_EQ(several.get().value(), fw::Json::array({"/a.gguf", "/b.gguf"}));
  EXPECT_EQ(cancelled.get().value(), nullptr);
}

TEST(FrameworkCommands, DeepLinkCurrentRegisterAndOnlyTheDeclaredScheme) {
  // The process id in the name keeps test processes that run side by side out of each other's
  // folder.
  const fs::path root = fs::temp_directory_path() / ("corvane-dl-" + std::to_string(::getpid()));
  fs::remove_all(root);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  // Started once the data and config variables point below the emptied root, so no registration
  // from the user's account can be found there.
  auto h = started({"corvane", "corvane://auth/callback?code=1"});
  EXPECT_EQ(h->invoke("main", "deep-link|get_current").value(), fw::Json::array({"corvane://auth/callback?code=1"}));
  // A second app whose argument is a switch and not a link: the reply is null, not an empty array.
  EXPECT_EQ(started({"corvane", "--minimized"})->invoke("main", "deep-link|get_current").value(), nullptr);

  // Asked before and after registering, so the change from false to true is known to come from the
  // register call.
  EXPECT_EQ(h->invoke("main", "deep-link|is_registered", {{"protocol", "corvane"}}).value(), false);
  ASSERT_TRUE(h->invoke("main", "deep-link|register", {{"protocol", "corvane"}}));
  EXPECT_EQ(h->invoke("main", "deep-link|is_registered", {{"protocol", "corvane"}}).value(), true);
  auto https = h->invoke("main", "deep-link|register", {{"protocol", "https"}});
  ASSERT_FALSE(https);
  EXPECT_EQ(https.error(), "the scheme https is not configured for this application");
  fs::remove_all(root);
}
