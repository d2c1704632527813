/*
 * Sends commands through a headless application and compares the replies, from argument decoding
 * and capability checks to events, exit and the single reply of a Responder. Most tests get their
 * application from started(), which installs test_commands as the handler, and call invoke() with
 * the label of the calling window. Names such as "window|show" are answered by the framework under
 * the capability, while plain names reach test_commands. A reply holds either the resolved value
 * or an error text, which error_of() extracts for comparison.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "framework/ipc_args.hpp"
#include "platform/fatal_error.hpp"
#include "support/headless_app.hpp"

using namespace corvane;
using corvane::testing::HeadlessApp;

namespace {

// State for the counter command, found only when started(true) has registered it. The value 41 is
// what the reply must show.
struct Counter {
  int value = 41;
};

// A tiny application command set, decoded the way the shell's dispatcher decodes.
bool test_commands(fw::App& app, fw::InvokeMessage& message) {
  // Each branch returns true once the message is taken, even when the reply is a rejection; the
  // return value says who handles the command and not whether it succeeded.
  if (message.command == "set_port") {
    auto port = fw::required_arg<std::uint16_t>(message, "port");
    if (!port) message.responder->reject(port.error());
    else message.responder->resolve(*port);
    return true;
  }
  if (message.command == "toggle") {
    auto enabled = fw::required_arg<bool>(message, "enabled");
    if (!enabled) message.responder->reject(enabled.error());
    else message.responder->resolve(!*enabled);
    return true;
  }
  if (message.command == "check") {
    // The result has two layers: an error when the value has the wrong type, and an empty optional
    // when the key is absent or null. Only the second falls back to "default".
    auto channel = fw::optional_arg<std::string>(message, "channel");
    if (!channel) message.responder->reject(channel.error());
    else message.responder->resolve(channel->value_or("default"));
    return true;
  }
  if (message.command == "whoami") {
    auto window = fw::calling_window(message);
    if (!window) message.responder->reject(window.error());
    else message.responder->resolve(*window);
    return true;
  }
  if (message.command == "throws") throw std::runtime_error("boom");
  // The reply is out before the exception, so the caller must still see "replied" and the
  // exception can only be reported.
  if (message.command == "throws_after_reply") {
    message.responder->resolve("replied");
    throw std::runtime_error("late");
  }
  // An int carries no message, so the reply ends after "failed" and the report reads "unknown
  // error".
  if (message.command == "throws_anything") throw 42;
  if (message.command == "reads_loosely") {
    // The kind of read that throws on a wrong type.
    message.responder->resolve(message.args.value("directory", false));
    return true;
  }
  if (message.command == "counter") {
    // The state is looked up by its type, Counter. The result is dereferenced twice below, once
    // for the Result and once for the pointer in it.
    auto counter = fw::managed_state_arg<Counter>(app, message);
    if (!counter) message.responder->reject(counter.error());
    else message.responder->resolve((*counter)->value);
    return true;
  }
  // Leaves the name unhandled, which the caller sees as "Command ... not found".
  return false;
}

// Returns a running application with the test commands and a hidden main window. Leaving
// manage_counter false is how a test gets an application in which the counter state is missing.
std::unique_ptr<HeadlessApp> started(bool manage_counter = false) {
  auto harness = std::make_unique<HeadlessApp>([&](fw::AppBuilder& builder) {
    builder.invoke_handler(test_commands);
    if (manage_counter) builder.manage(std::make_shared<Counter>());
    builder.setup(corvane::testing::open_hidden_main_window);
  });
  harness->start();
  return harness;
}

// A success is turned into marked text, so an unexpected one shows up as a readable mismatch that
// includes the value.
std::string error_of(const Result<fw::Json>& reply) { return reply ? "(no error) " + reply->dump() : reply.error(); }

}  // namespace

TEST(IpcRouting, ArgumentDecodingUsesTheFrameworkTexts) {
  auto h = started();
  struct Case {
    const char* command;
    fw::Json args;
    std::string expected_error;
  };
  // A whole number outside 0 to 65535, such as 70000 or -1, is an invalid value, while a string or
  // 8767.5 is an invalid type. Null for a required argument is a type error and not a missing key;
  // for an optional one it counts as absent, as the calls after the loop show.
  const Case cases[] = {
      {"set_port", fw::Json::object(), "command set_port missing required key port"},
      {"set_port",
       {{"port", 70000}},
       "invalid args `port` for command `set_port`: invalid value: integer `70000`, expected u16"},
      {"set_port",
       {{"port", -1}},
       "invalid args `port` for command `set_port`: invalid value: integer `-1`, expected u16"},
      {"set_port",
       {{"port", "8767"}},
       "invalid args `port` for command `set_port`: invalid type: string \"8767\", expected u16"},
      {"set_port",
       {{"port", 8767.5}},
       "invalid args `port` for command `set_port`: invalid type: floating point `8767.5`, expected u16"},
      {"toggle",
       {{"enabled", "yes"}},
       "invalid args `enabled` for command `toggle`: invalid type: string \"yes\", expected a boolean"},
      {"toggle",
       {{"enabled", nullptr}},
       "invalid args `enabled` for command `toggle`: invalid type: null, expected a boolean"},
      {"check",
       {{"channel", 5}},
       "invalid args `channel` for command `check`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(h->invoke("main", c.command, c.args)), c.expected_error) << c.command;

  EXPECT_EQ(h->invoke("main", "set_port", {{"port", 8767}}).value(), 8767);
  EXPECT_EQ(h->invoke("main", "check", fw::Json::object()).value(), "default");
  EXPECT_EQ(h->invoke("main", "check", {{"channel", nullptr}}).value(), "default");
  EXPECT_EQ(h->invoke("main", "check", {{"channel", "beta"}}).value(), "beta");
}

TEST(IpcRouting, ErrorTextsQuoteAtMost200CharactersOfAnArgument) {
  auto h = started();
  // The 200th character takes two bytes, so a limit counted in bytes would cut it in half and
  // leave broken UTF-8 in the message. The expected quote keeps it whole, 201 bytes before the
  // ellipsis.
  const std::string long_text = std::string(199, 'a') + "\xC3\xA9" + std::string(5000, 'b');  // é is the 200th
  const std::string quoted = std::string(199, 'a') + "\xC3\xA9\u2026";
  // Exactly at the limit, so it is quoted whole and gets no ellipsis.
  const std::string exactly_200(200, 'c');
  struct Case {
    std::string command;
    fw::Json args;
    std::string expected_error;
  };
  // The limit covers a name together with its prefix. "window|" takes 7 characters and leaves 193
  // of the long text, and "window:allow-" takes 13 and leaves 187.
  const Case cases[] = {
      {"set_port",
       {{"port", long_text}},
       "invalid args `port` for command `set_port`: invalid type: string \"" + quoted + "\", expected u16"},
      {"set_port",
       {{"port", exactly_200}},
       "invalid args `port` for command `set_port`: invalid type: string \"" + exactly_200 + "\", expected u16"},
      {long_text, fw::Json::object(), "Command " + quoted + " not found"},
      {"window|" + long_text, fw::Json::object(),
       "window|" + std::string(193, 'a') + "\u2026 not allowed. Permission window:allow-" + std::string(187, 'a') +
           "\u2026 is not granted to window \"main\""},
      {"window|set_focus", {{"label", long_text}}, "window not found: " + quoted},
      {"window|set_theme",
       {{"value", long_text}},
       "invalid args `value` for command `set_theme`: unknown variant `" + quoted + "`, expected `light` or `dark`"},
      {"event|emit", {{"event", long_text + "!"}}, "invalid event name: longer than 256 characters: " + quoted},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(h->invoke("main", c.command, c.args)), c.expected_error) << c.command.substr(0, 40);
}

TEST(IpcRouting, EventNamesOfUpTo256CharactersAreTaken) {
  auto h = started();
  // The longest name accepted. Adding one more character below makes 257, which all three event
  // commands refuse with the same text.
  const std::string longest(256, 'e');
  EXPECT_TRUE(h->invoke("main", "event|listen", {{"event", longest}}));
  EXPECT_TRUE(h->invoke("main", "event|emit", {{"event", longest}, {"payload", 1}}));
  for (const char* command : {"event|listen", "event|emit", "event|emit_to"}) {
    EXPECT_EQ(error_of(h->invoke("main", command, {{"target", "main"}, {"event", longest + "e"}})),
              "invalid event name: longer than 256 characters: " + std::string(200, 'e') + "\u2026")
        << command;
  }
}

TEST(IpcRouting, UnknownCommandsCallersAndStateAreRefusedWithFrameworkTexts) {
  auto h = started();
  EXPECT_EQ(error_of(h->invoke("main", "no_such_command")), "Command no_such_command not found");
  // Names are matched by case, so this does not reach set_port.
  EXPECT_EQ(error_of(h->invoke("main", "Set_port")), "Command Set_port not found");
  EXPECT_EQ(error_of(h->invoke("main", "whoami", {}, /*is_window=*/false)), "current webview is not a WebviewWindow");
  // The answer follows the label of the caller and is not fixed to the main window.
  EXPECT_EQ(h->invoke("pellwick-popout", "whoami").value(), "pellwick-popout");
  // No Counter was registered in this application, so the command gets an error that names the
  // missing call. The second application differs only in registering it.
  EXPECT_EQ(error_of(h->invoke("main", "counter")),
            "state not managed for field `state` on command `counter`. You must call `.manage()` before using this "
            "command");
  auto managed = started(true);
  EXPECT_EQ(managed->invoke("main", "counter").value(), 41);
}

TEST(IpcRouting, WhatACommandThrowsBecomesItsRejectedReply) {
  auto h = started();
  // Guards the list below, which the hook fills and the test reads, in case the two run on
  // different threads.
  std::mutex reported_mutex;
  std::vector<std::string> reported;
  // The hook is shared by the whole program, so the previous one is kept and put back after the
  // loop. The new one refers to locals of this test, so nothing in between may leave the test
  // early, as a failed ASSERT would.
  auto previous_hook = take_fatal_error_hook();
  set_fatal_error_hook([&](const FatalErrorInfo& info) {
    std::lock_guard lock(reported_mutex);
    reported.push_back(info.message);
  });
  struct Case {
    const char* command;
    fw::Json args;
    std::string reply;
  };
  // The first three rows throw before replying, and the exception becomes the rejection. The last
  // row is an ordinary decoding error that throws nothing, which is why five calls lead to only
  // four reports.
  const Case cases[] = {
      {"throws", fw::Json::object(), "error: command throws failed: boom"},
      {"throws_anything", fw::Json::object(), "error: command throws_anything failed"},
      {"reads_loosely",
       {{"directory", "yes"}},
       "error: command reads_loosely failed: [json.exception.type_error.302] type must be boolean, but is string"},
      {"throws_after_reply", fw::Json::object(), "\"replied\""},
      {"set_port",
       {{"port", fw::Json::array({fw::Json::array({fw::Json::array()})})}},
       "error: invalid args `port` for command `set_port`: invalid type: sequence, expected u16"},
  };
  for (const auto& c : cases) {
    auto reply = h->invoke("main", c.command, c.args);
    EXPECT_EQ(reply ? reply->dump() : "error: " + reply.error(), c.reply) << c.command;
  }
  set_fatal_error_hook(previous_hook);
  {
    // Each is reported like a fatal error of the main thread, so it reaches the desktop log.
    std::lock_guard lock(reported_mutex);
    // The reports stand in the order of the calls. "late" appears here although its caller saw a
    // normal reply.
    EXPECT_EQ(reported, (std::vector<std::string>{"boom", "unknown error",
                                                  "[json.exception.type_error.302] type must be boolean, but is string",
                                                  "late"}));
  }
  // Deeper than any page needs, whatever the command.
  fw::Json deep = 1;
  // The argument object is a level of its own, so 64 arrays inside it make 65 levels, one too
  // many.
  for (int i = 0; i < 64; ++i) deep = fw::Json::array({std::move(deep)});
  // The unknown command gets the same text as the others, so the depth is checked before the name
  // is looked up.
  for (const char* command : {"set_port", "window|set_focus", "no_such_command"}) {
    EXPECT_EQ(error_of(h->invoke("main", command, {{"port", deep}})),
              std::string("invalid args for command `") + command + "`: nested deeper than 64 levels");
  }
  fw::Json allowed = 1;
  // With 63 arrays the object makes exactly 64 levels. The call gets past the depth check and
  // fails only because an array is no port.
  for (int i = 0; i < 63; ++i) allowed = fw::Json::array({std::move(allowed)});
  EXPECT_EQ(error_of(h->invoke("main", "set_port", {{"port", allowed}})),
            "invalid args `port` for command `set_port`: invalid type: sequence, expected u16");
  // The application still answers normally after the failures above.
  EXPECT_EQ(h->invoke("main", "set_port", {{"port", 8767}}).value(), 8767);
}

TEST(IpcRouting, ArgumentsThatAreNoObjectAreRefusedByCommandsThatReadThem) {
  auto h = started();
  // The string stands in place of the whole argument object, hence "expected a map" and not
  // "expected u16".
  EXPECT_EQ(error_of(h->invoke("main", "set_port", "8767")),
            "invalid args `port` for command `set_port`: invalid type: string \"8767\", expected a map");
  EXPECT_EQ(error_of(h->invoke("main", "check", fw::Json::array({"beta"}))),
            "invalid args `channel` for command `check`: invalid type: sequence, expected a map");
  // Null in place of the object counts as no arguments: an optional one takes its default, and a
  // required one is reported as missing.
  EXPECT_EQ(h->invoke("main", "check", nullptr).value(), "default");
  EXPECT_EQ(error_of(h->invoke("main", "set_port", nullptr)), "command set_port missing required key port");
}

TEST(IpcRouting, FrameworkCommandsAnswerOnlyUnderTheCapability) {
  auto h = started();
  EXPECT_TRUE(h->invoke("main", "window|set_focus"));
  // The backend's record of the window is checked too, so that a success reply without any effect
  // would fail.
  EXPECT_TRUE(h->backend().window("main")->focused);

  auto show = h->invoke("main", "window|show");
  ASSERT_FALSE(show);
  EXPECT_NE(show.error().find("window|show not allowed"), std::string::npos);
  // The window was opened hidden and must stay so, which shows that the refusal comes before the
  // command takes effect.
  EXPECT_FALSE(h->backend().window("main")->visible);

  EXPECT_FALSE(h->invoke("main", "window|set_focus", {}, true, /*app_origin=*/false));
  EXPECT_FALSE(h->invoke("corvane-chat-popout", "window|set_focus"));
  // A framework command that does not exist is stopped by the permission check, so its text
  // differs from the one for an unknown application command.
  EXPECT_NE(error_of(h->invoke("main", "window|nonexistent")).find("not allowed"), std::string::npos);
  EXPECT_EQ(h->invoke("main", "app|version").value(), "0.4.10");
  // The capability grants this command, so the error comes from decoding the value.
  EXPECT_EQ(error_of(h->invoke("main", "window|set_theme", {{"value", "purple"}})),
            "invalid args `value` for command `set_theme`: unknown variant `purple`, expected `light` or `dark`");
  EXPECT_TRUE(h->invoke("main", "window|set_theme", {{"value", "light"}}));
  EXPECT_EQ(h->backend().window("main")->theme, fw::WindowTheme::Light);
}

TEST(IpcRouting, EventsReachListeningPagesAndInProcessListeners) {
  auto h = started();
  std::promise<fw::Json> heard;
  int in_process = 0;
  // The listener has to remove itself on the first event, because the same event is emitted again
  // below and a promise can be set only once. Its id is assigned before the first emit, so it is
  // there when the listener reads it.
  in_process = h->app().listen("backend-status", [&](const fw::Json& payload) {
    heard.set_value(payload);
    h->app().unlisten(in_process);
  });

  auto id = h->invoke("main", "event|listen", {{"event", "backend-status"}});
  ASSERT_TRUE(id) << id.error();
  // A name with a space and an exclamation mark is refused.
  EXPECT_FALSE(h->invoke("main", "event|listen", {{"event", "bad name!"}}));

  h->app().emit("backend-status", {{"ready", false}, {"phase", "say \"hi\""}});
  // Nobody listens for this one, so it must add no script to the single one expected below.
  h->app().emit("unheard-event", 1);
  h->settle();
  EXPECT_EQ(heard.get_future().get()["phase"], "say \"hi\"");
  auto scripts = h->backend().scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].label, "main");
  // The script first tests that the bridge exists, then passes the event name, the ids of the
  // page's listeners and the payload as JSON. The quotes in the phase show that the payload is
  // escaped.
  EXPECT_EQ(scripts[0].script, "window.__CORVANE_IPC__&&window.__CORVANE_IPC__.__dispatch(\"backend-status\",[" +
                                   id->dump() + "],{\"ready\":false,\"phase\":\"say \\\"hi\\\"\"});");

  // A new document starts without the old page's listeners.
  h->backend().inject_page_load("main", fw::PageLoadStage::Started);
  h->app().emit("backend-status", nullptr);
  h->settle();
  // The count stays at 1 because the page load dropped the registration made above, so the second
  // emit has no page to reach.
  EXPECT_EQ(h->backend().scripts().size(), 1u);
}

TEST(IpcRouting, ExitRequestsRunTheRunEventsInOrderAndEndTheLoopWithTheCode) {
  std::vector<std::string> seen;
  std::mutex mutex;
  // No window is opened, so no "destroyed" entry may come between the two exit events.
  HeadlessApp h([](fw::AppBuilder&) {});
  h.start([&](fw::App&, const fw::RunEvent& event) {
    std::lock_guard lock(mutex);
    if (auto* exit = std::get_if<fw::ExitRequested>(&event))
      seen.push_back("exit-requested " + std::to_string(*exit->code));
    else if (std::holds_alternative<fw::Exited>(event)) seen.push_back("exit");
    else seen.push_back("destroyed " + std::get<fw::WindowDestroyed>(event).label);
  });
  h.app().request_exit(3);
  // Waiting for the loop to end comes before the look at the list, so that the last event is in
  // it.
  EXPECT_EQ(h.wait_for_exit(), 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"exit-requested 3", "exit"}));
}

TEST(IpcRouting, ResponderRepliesOnceAndNeverLeavesAPromiseHanging) {
  std::vector<Result<fw::Json>> replies;
  {
    // The first answer wins; the second resolve and the reject must not reach the callback.
    auto responder = std::make_shared<fw::Responder>([&](Result<fw::Json> r) { replies.push_back(std::move(r)); });
    responder->resolve(1);
    responder->resolve(2);
    responder->reject("late");
  }
  {
    // Goes out of scope unanswered. Its destruction has to deliver an error, or the page would
    // wait for a reply that never comes.
    auto dropped = std::make_shared<fw::Responder>([&](Result<fw::Json> r) { replies.push_back(std::move(r)); });
  }
  // One reply from each responder, and the indexing below needs both.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(*replies[0], 1);
  EXPECT_FALSE(replies[1]);
}
