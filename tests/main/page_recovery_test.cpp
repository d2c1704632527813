#include <gtest/gtest.h>

#include "main/shared/shell_flags.hpp"
#include "main/window/page_recovery.hpp"
#include "support/headless_app.hpp"

using namespace corvane;
using corvane::testing::HeadlessApp;
using namespace std::chrono;

namespace {

// The shell's window-event handling on the headless backend, with a clock the test moves.
struct RecoveringShell {
  steady_clock::time_point now = steady_clock::now();
  std::unique_ptr<HeadlessApp> app;

  RecoveringShell() {
    shutting_down().store(false);  // an earlier test in this process may have quit
    auto restarts = std::make_shared<PageRestarts>();
    restarts->now = [this] { return now; };
    app = std::make_unique<HeadlessApp>([&](fw::AppBuilder& builder) {
      builder.manage(restarts);
      builder.on_window_event(recover_ended_page);
      builder.setup(corvane::testing::open_hidden_main_window);
    });
    app->start();
    app->settle();
  }

  void page_ends(const std::string& label = "main") {
    app->backend().inject_page_end(label, "its web process crashed or was killed");
    app->settle();
  }
  int reloads(const std::string& label = "main") { return app->backend().window(label)->reloads; }
};

}  // namespace

TEST(PageRecovery, AnEndIsReloadedUnlessTheLastOneWasWithinAMinute) {
  RecoveringShell shell;
  shell.page_ends();
  EXPECT_EQ(shell.reloads(), 1);
  EXPECT_TRUE(shell.app->backend().open_dialogs().empty());

  // A minute and a bit later it is a new mishap, not a page that cannot run.
  shell.now += kPageRestartWindow + seconds(1);
  shell.page_ends();
  EXPECT_EQ(shell.reloads(), 2);
  EXPECT_TRUE(shell.app->backend().open_dialogs().empty());

  // Within the minute: no reload, the dialog instead; "Load the page again" does.
  shell.now += seconds(30);
  shell.page_ends();
  EXPECT_EQ(shell.reloads(), 2);
  auto dialogs = shell.app->backend().open_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "The page stopped unexpectedly");
  EXPECT_TRUE(dialogs[0].message.starts_with("The page stopped unexpectedly: its web process crashed or was killed."))
      << dialogs[0].message;
  EXPECT_EQ(dialogs[0].ok_label, "Quit Corvane");
  shell.app->backend().answer_dialog(0, false);
  shell.app->settle();
  EXPECT_EQ(shell.reloads(), 3);

  // Each window keeps its own count.
  ASSERT_TRUE(shell.app->app().create_window({.label = "pellwick-popout"}));
  shell.page_ends("pellwick-popout");
  EXPECT_EQ(shell.reloads("pellwick-popout"), 1);
  EXPECT_TRUE(shell.app->backend().open_dialogs().empty());

  // While the program quits, a page that ends stays ended.
  shutting_down().store(true);
  shell.now += seconds(1);
  shell.page_ends("pellwick-popout");
  EXPECT_EQ(shell.reloads("pellwick-popout"), 1);
  EXPECT_TRUE(shell.app->backend().open_dialogs().empty());
  shutting_down().store(false);

  // Again within the minute, and this time the user quits: a fatal end, code 1.
  shell.now += seconds(10);
  shell.page_ends();
  ASSERT_EQ(shell.app->backend().open_dialogs().size(), 1u);
  shell.app->backend().answer_dialog(0, true);
  EXPECT_EQ(shell.app->wait_for_exit(), 1);
}
