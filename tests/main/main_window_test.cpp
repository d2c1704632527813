/*
 * Checks when the main window appears, hides or ends the program, with the real window handlers
 * running on a headless backend. The tests build an app, inject page loads, close requests or a
 * second launch, and read back the window state or exit code. The automatic reveals, by page load
 * and by fallback, share the flag main_revealed(), while reveal_main_window acts whatever it says.
 * Injected events may be handled later, so settle() or wait_for_exit() comes before their effect
 * is read.
 */
#include <gtest/gtest.h>

#include <thread>

#include "main/window/main_window.hpp"
#include "main/exit/run_events.hpp"
#include "main/window/setup_app.hpp"
#include "main/shared/shell_flags.hpp"
#include "support/headless_app.hpp"

using namespace corvane;
using corvane::testing::HeadlessApp;
using namespace std::chrono;

namespace {

// Wires the page-load, close and setup handlers together, as the reveal rules depend on all three.
// It settles after the start, so the window from setup_app exists when a test first looks.
std::unique_ptr<HeadlessApp> shell(std::vector<std::string> args) {
  auto h = std::make_unique<HeadlessApp>([&](fw::AppBuilder& builder) {
    builder.args(args);
    builder.on_page_load(reveal_main_on_page_load);
    builder.on_window_event(hide_main_on_close);
    builder.setup(setup_app);
  });
  h->start();
  h->settle();
  return h;
}

}  // namespace

TEST(MainWindow, CreatedHiddenFromTheDefinitionAndRevealedByTheFirstFinishedLoad) {
  auto h = shell({"corvane"});
  // What window() returns is a snapshot, so it has to be fetched again after each change.
  auto main = h->backend().window("main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->visible);
  EXPECT_EQ(main->definition.width, 1400);
  EXPECT_EQ(*main->definition.min_width, 1024);

  // The Started stage must not count: the window stays hidden until a Finished load arrives.
  h->backend().inject_page_load("main", fw::PageLoadStage::Started);
  h->settle();
  EXPECT_FALSE(h->backend().window("main")->visible);
  h->backend().inject_page_load("main", fw::PageLoadStage::Finished);
  h->settle();
  main = h->backend().window("main");
  EXPECT_TRUE(main->visible && main->focused);

  // A reload after the user minimized the window leaves it minimized.
  h->backend().minimize("main");
  // The first Finished load used up the automatic reveal, so this one must not raise the window.
  h->backend().inject_page_load("main", fw::PageLoadStage::Finished);
  h->settle();
  EXPECT_TRUE(h->backend().window("main")->minimized);
}

TEST(MainWindow, MinimizedStartIsNeverRevealedAutomatically) {
  auto h = shell({"corvane", "--minimized"});
  // The switch marks the reveal as already done, which keeps both the page load and the fallback
  // below from showing the window.
  EXPECT_TRUE(main_revealed().load());
  h->backend().inject_page_load("main", fw::PageLoadStage::Finished);
  reveal_main_fallback(h->app(), 10ms);
  h->settle();
  EXPECT_FALSE(h->backend().window("main")->visible);

  // Explicit reveals act in any case.
  reveal_main_window(h->app());
  EXPECT_TRUE(h->backend().window("main")->visible);
}

TEST(MainWindow, FallbackRevealsAWindowWhosePageIsSlowAndOnlyOnce) {
  auto h = shell({"corvane", "--minimized=no"});  // not the exact switch: a normal start
  EXPECT_FALSE(main_revealed().load());
  // The call waits out the delay and returns after the reveal, so the next line can check without
  // settling.
  reveal_main_fallback(h->app(), 10ms);
  EXPECT_TRUE(h->backend().window("main")->visible);
  (void)h->app().hide_window("main");
  // The page finishes late, after the fallback has used up the one automatic reveal, so the window
  // hidden just above stays hidden.
  h->backend().inject_page_load("main", fw::PageLoadStage::Finished);
  h->settle();
  EXPECT_FALSE(h->backend().window("main")->visible);
}

TEST(MainWindow, OtherWebviewsDoNotReveal) {
  auto h = shell({"corvane"});
  // Only the label main may set the flag; a load from another window leaves the automatic reveal
  // unspent.
  h->backend().inject_page_load("pellwick-popout", fw::PageLoadStage::Finished);
  h->settle();
  EXPECT_FALSE(main_revealed().load());
}

TEST(MainWindow, SecondLaunchForwardsItsFirstArgumentAndReveals) {
  auto h = shell({"corvane", "--minimized"});
  // The listener may run on another thread than the test, so the list is filled under a mutex.
  std::vector<fw::Json> links;
  std::mutex mutex;
  h->app().listen("deep-link://new-url", [&](const fw::Json& payload) {
    std::lock_guard lock(mutex);
    links.push_back(payload);
  });
  // The handler is run on the main loop, and on_main comes back once it is done. A launch without
  // an argument reveals the window but sends no link event.
  h->backend().on_main([&] {
    on_second_instance(h->app(), std::nullopt);
    return 0;
  });
  EXPECT_TRUE(h->backend().window("main")->visible);
  EXPECT_TRUE(links.empty());
  h->backend().on_main([&] {
    on_second_instance(h->app(), "corvane://auth/callback?code=1");
    // The argument is forwarded as it stands, even a switch; telling links from other text is left
    // to the listener.
    on_second_instance(h->app(), "--minimized");
    return 0;
  });
  std::lock_guard lock(mutex);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], fw::Json::array({"corvane://auth/callback?code=1"}));
  EXPECT_EQ(links[1], fw::Json::array({"--minimized"}));
}

TEST(MainWindow, ClosingMainHidesItAndOtherWindowsClose) {
  auto h = shell({"corvane"});
  reveal_main_window(h->app());
  fw::WindowDefinition popout;
  popout.label = "pellwick-popout";
  ASSERT_TRUE(h->app().create_window(popout));

  // Both windows get the same request: main still exists afterwards, merely hidden, while the
  // popout is gone.
  h->backend().inject_close_request("main");
  h->backend().inject_close_request("pellwick-popout");
  h->settle();
  auto main = h->backend().window("main");
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(h->backend().window("pellwick-popout"));
}

// The fallback reveals from a thread of its own. A close that the desktop delivers just as the
// window maps is handled once the whole reveal is done: handled between the show and the
// focus, it would be undone, since the desktop's focus shows a hidden window again.
TEST(MainWindow, ACloseThatArrivesDuringARevealFromAnotherThreadComesAfterTheWholeReveal) {
  std::optional<fw::HeadlessWindow> at_close;
  // The event lambda needs the backend before the app object exists, so it reads this pointer,
  // which is set before the start.
  fw::HeadlessBackend* backend = nullptr;
  HeadlessApp h([&](fw::AppBuilder& builder) {
    builder.args({"corvane", "--minimized"});
    builder.on_window_event([&](fw::App& app, const fw::WindowEvent& event) {
      // The state is taken before hide_main_on_close runs, so it shows how far the reveal had come
      // when the close was handled.
      if (event.kind == fw::WindowEvent::Kind::CloseRequested) at_close = backend->window(event.label);
      hide_main_on_close(app, event);
    });
    builder.setup(setup_app);
  });
  backend = &h.backend();
  h.start();
  h.settle();
  // Injects the close at the moment the window is shown, which is in the middle of the reveal,
  // before the focus.
  h.backend().when_shown("main", [&] { h.backend().inject_close_request("main"); });
  std::thread([&] { reveal_main_window(h.app()); }).join();
  h.settle();
  ASSERT_TRUE(at_close);
  // Focused as well as visible means that the close waited for the whole reveal; handled too
  // early, it would find the window without focus.
  EXPECT_TRUE(at_close->visible && at_close->focused);
  EXPECT_FALSE(h.backend().window("main")->visible);
  EXPECT_TRUE(h.backend().loop_running());
}

TEST(MainWindow, ClosingMainWithNoTrayHostQuitsAndFollowsAHostThatComesLater) {
  auto h = shell({"corvane"});
  h->backend().set_tray_host(false);
  reveal_main_window(h->app());

  // A host that registers after start is followed: closing hides and the program stays.
  h->backend().set_tray_host(true);
  h->backend().inject_close_request("main");
  h->settle();
  EXPECT_FALSE(h->backend().window("main")->visible);
  EXPECT_TRUE(h->backend().loop_running());

  // The host goes: the next close quits with code 0.
  reveal_main_window(h->app());
  // The host is looked up at the time of the close, so the same request that hid the window above
  // now ends the program.
  h->backend().set_tray_host(false);
  h->backend().inject_close_request("main");
  EXPECT_EQ(h->wait_for_exit(), 0);
}
