/*
 * Checks the tray from the outside, over a D-Bus session bus whose daemon this program starts
 * itself. A typical test creates a tray whose callbacks write into the fixture, sends it method
 * calls through a gdbus child process, and compares the replies and the recorded callbacks. The
 * tray answers on the test's own thread, so whoever waits has to keep turning the default main
 * context. A check that nothing happened drains that context first, since a callback may still be
 * queued when the reply is back.
 */
#include "framework/gtk/tray_sni.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

const TrayOwner kOwner{"com.orvinta.corvane", "[corvane] "};

// A session bus of the test program's own, so nothing reaches the desktop's bus.
class PrivateBus : public ::testing::Environment {
 public:
  void SetUp() override {
    // With --fork the started process ends once the daemon runs in the background, so pclose below
    // returns instead of waiting for the daemon's whole life.
    std::FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    ASSERT_NE(out, nullptr);
    char address[1024] = {};
    char pid[64] = {};
    const bool read = std::fgets(address, sizeof address, out) != nullptr &&
                      std::fgets(pid, sizeof pid, out) != nullptr;
    ::pclose(out);
    ASSERT_TRUE(read) << "dbus-daemon did not start";
    std::string text = address;
    // Cuts the newline that fgets keeps. For a text of newlines alone find_last_not_of gives npos,
    // npos + 1 wraps to 0, and the whole text is erased.
    text.erase(text.find_last_not_of("\n") + 1);
    daemon_pid_ = std::atoi(pid);
    ASSERT_GT(daemon_pid_, 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
  }
  void TearDown() override {
    // 0 means that SetUp got no pid. kill with pid 0 would signal the test program's own process
    // group, so the guard must stay.
    if (daemon_pid_ > 0) ::kill(daemon_pid_, SIGTERM);
  }

 private:
  pid_t daemon_pid_ = 0;
};

// Registered during static initialisation, and so before RUN_ALL_TESTS, which calls SetUp ahead of
// the first test. GoogleTest owns and deletes the object.
[[maybe_unused]] auto* const private_bus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Turns the default main context until `done` holds (bounded, so a fault fails the test
// instead of hanging it).
bool iterate_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    // FALSE makes an idle turn return at once, so the condition and the deadline are looked at
    // again. The sleep keeps the loop from using a whole core.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Lets every idle callback that is already queued run.
void drain_main_context() {
  // One turn dispatches only the ready sources of the highest priority, so callbacks of lower
  // priority need further turns. The fixed count ends the loop even if some source is always
  // ready.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
}

struct GdbusAnswer {
  bool ok = false;
  std::string out;
  std::string err;
};

// Runs `gdbus` as an outside client would, while the tray keeps answering on this thread.
GdbusAnswer gdbus(const std::vector<std::string>& args) {
  std::vector<const gchar*> argv = {"gdbus"};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(
      argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  GdbusAnswer answer;
  if (process == nullptr) {
    answer.err = error->message;
    g_error_free(error);
    return answer;
  }
  struct Pending {
    bool finished = false;
    GdbusAnswer* answer;
  } pending{false, &answer};
  // The synchronous variant would block this thread, the tray could then not answer the child's
  // call, and the two would wait for each other. This one finishes from the main context that
  // iterate_until turns.
  g_subprocess_communicate_utf8_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        gchar* out = nullptr;
        gchar* err = nullptr;
        GError* failure = nullptr;
        auto* subprocess = G_SUBPROCESS(source);
        if (g_subprocess_communicate_utf8_finish(subprocess, result, &out, &err, &failure)) {
          // The exit status may be asked for only after a normal exit, so
          // g_subprocess_get_if_exited has to stand first. A child ended by a signal is not ok.
          pending->answer->ok = g_subprocess_get_if_exited(subprocess) && g_subprocess_get_exit_status(subprocess) == 0;
          pending->answer->out = out != nullptr ? out : "";
          pending->answer->err = err != nullptr ? err : "";
        } else {
          pending->answer->err = failure->message;
          g_error_free(failure);
        }
        g_free(out);
        g_free(err);
        pending->finished = true;
      },
      &pending);
  EXPECT_TRUE(iterate_until([&] { return pending.finished; })) << "gdbus did not finish";
  if (!pending.finished) g_subprocess_force_exit(process);
  g_object_unref(process);
  return answer;
}

// A method call on the tray's object through gdbus, its reply parsed back into a value.
GVariant* call(const Tray& tray, const char* path, const std::string& method, const std::vector<std::string>& args) {
  // A failed call or an unreadable reply is recorded as a test failure and gives null. Otherwise
  // the caller holds the returned reference.
  std::vector<std::string> full = {"call",          "--session", "--dest",   tray.bus_name(),
                                   "--object-path", path,        "--method", method};
  if (!args.empty()) full.push_back("--");  // arguments may be negative numbers
  full.insert(full.end(), args.begin(), args.end());
  auto answer = gdbus(full);
  EXPECT_TRUE(answer.ok) << method << ": " << answer.err;
  if (!answer.ok) return nullptr;
  GError* error = nullptr;
  // gdbus prints the reply in GVariant text form, for example (false,) for a tuple of one boolean.
  // No type is given here, so the parser infers it from the text.
  GVariant* value = g_variant_parse(nullptr, answer.out.c_str(), nullptr, nullptr, &error);
  EXPECT_NE(value, nullptr) << "reply does not parse: " << answer.out << (error ? error->message : "");
  if (error != nullptr) g_error_free(error);
  return value;
}

std::string printed(GVariant* value, bool annotate = false) {
  gchar* text = g_variant_print(value, annotate);
  std::string copy = text;
  g_free(text);
  return copy;
}

// Gives the value of a key in an a{sv} dictionary as text. Strings and object paths come back
// bare, other types in printed form, so a boolean reads as false. An absent key gives a marker
// text, which stays distinct from an empty string.
std::string string_in(GVariant* dict, const char* key) {
  GVariant* value = g_variant_lookup_value(dict, key, nullptr);
  if (value == nullptr) return "<missing>";
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : printed(value);
  g_variant_unref(value);
  return text;
}

// id is the number the tray gave the entry in its layout, and the one that Event expects back. The
// menu handler receives the text id of the TrayMenuItem instead.
struct MenuEntry {
  gint32 id;
  std::string label;
};

// The children of a (ia{sv}av) layout node.
std::vector<MenuEntry> children_of(GVariant* node) {
  std::vector<MenuEntry> entries;
  // Child 0 of a node is its id, child 1 its properties, child 2 its children. Every
  // g_variant_get_child_value returns a reference of its own, hence the unrefs.
  GVariant* children = g_variant_get_child_value(node, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(child, 1);
    entries.push_back({id, string_in(props, "label")});
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  return entries;
}

const std::vector<TrayMenuItem> shell_items = {
    {"open", "Open Corvane"},
    {"quit-drain", "Drain Active Work & Quit (keep paused reviews)"},
    {"quit-cancel", "Cancel Runs & Paused Reviews, then Quit\xE2\x80\xA6"},
};

// A size x size icon whose every pixel differs in each channel from its neighbours.
IconImage test_icon(int size) {
  // The casts keep the low 8 bits, so values wrap in the 24 x 24 icon with its 576 pixels. Adding
  // size to R makes icons of different sizes differ. Pixel 2 of the 16 x 16 icon becomes R 18, G
  // 253, B 14, A 3.
  const auto pixels = static_cast<std::size_t>(size * size);
  std::vector<std::uint8_t> rgba(pixels * 4);
  for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
    rgba[pixel * 4] = static_cast<std::uint8_t>(pixel + size);     // R
    rgba[pixel * 4 + 1] = static_cast<std::uint8_t>(255 - pixel);  // G
    rgba[pixel * 4 + 2] = static_cast<std::uint8_t>(pixel * 7);    // B
    rgba[pixel * 4 + 3] = static_cast<std::uint8_t>(pixel | 1);    // A
  }
  return {size, rgba};
}

// The callbacks capture the fixture, so a tray must be gone before the fixture is; trays are
// locals of the test bodies and meet that. GoogleTest builds a fresh fixture for each test.
class TrayTest : public ::testing::Test {
 protected:
  TrayConfig config(std::vector<TrayMenuItem> items = shell_items) {
    TrayConfig c;
    c.tooltip = "Corvane";
    c.icons = {test_icon(16), test_icon(24)};
    // No installed theme has it, so only the pixmaps are offered.
    c.icon_name = "corvane-test-icon-that-no-theme-has";
    c.items = std::move(items);
    c.on_activate = [this] {
      ++activations;
      callback_threads.push_back(std::this_thread::get_id());
    };
    c.on_menu_item = [this](const std::string& id) {
      chosen.push_back(id);
      callback_threads.push_back(std::this_thread::get_id());
    };
    return c;
  }

  std::unique_ptr<Tray> make_tray(std::vector<TrayMenuItem> items = shell_items) {
    auto tray = create_tray(kOwner, config(std::move(items)));
    // The streamed error is evaluated only when the check fails, so error() is not asked of a tray
    // that exists. Callers stop at their own ASSERT on the null pointer.
    EXPECT_TRUE(tray) << tray.error();
    return tray ? std::move(*tray) : nullptr;
  }

  std::vector<MenuEntry> layout(const Tray& tray) {
    // Asks for everything below the root, id 0: depth -1 sets no limit, and an empty name list
    // means all properties. The reply holds a revision number and then the root node, hence child
    // 1. A failed call gives an empty list, which the callers' size checks catch.
    GVariant* reply = call(tray, tray_menu_path, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"});
    if (reply == nullptr) return {};
    GVariant* root = g_variant_get_child_value(reply, 1);
    auto entries = children_of(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return entries;
  }

  int activations = 0;
  std::vector<std::string> chosen;
  std::vector<std::thread::id> callback_threads;
};

TEST_F(TrayTest, MenuListsTheItemsInOrderWithTheirTexts) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  const auto entries = layout(*tray);
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].label, shell_items[i].text) << i;

  // Depth 0 gives the root alone; an item asked for directly carries its label.
  GVariant* shallow = call(*tray, tray_menu_path, "com.canonical.dbusmenu.GetLayout", {"0", "0", "[]"});
  ASSERT_NE(shallow, nullptr);
  GVariant* root = g_variant_get_child_value(shallow, 1);
  EXPECT_TRUE(children_of(root).empty());
  g_variant_unref(root);
  g_variant_unref(shallow);
  GVariant* props = call(*tray, tray_menu_path, "com.canonical.dbusmenu.GetGroupProperties",
                         {"[" + std::to_string(entries[2].id) + "]", "['label']"});
  ASSERT_NE(props, nullptr);
  EXPECT_NE(printed(props).find(shell_items[2].text), std::string::npos);
  g_variant_unref(props);
}

TEST_F(TrayTest, UnderscoresShowAsThemselvesNotAsAccessKeys) {
  auto tray = make_tray({{"save", "Save_as"}, {"two", "__init__"}});
  ASSERT_TRUE(tray);
  const auto entries = layout(*tray);
  ASSERT_EQ(entries.size(), 2u);
  // In a dbusmenu label a single underscore marks the access key and a double one stands for the
  // character. The tray therefore doubles each: the four in __init__ arrive as eight.
  EXPECT_EQ(entries[0].label, "Save__as");
  EXPECT_EQ(entries[1].label, "____init____");
}

TEST_F(TrayTest, LeftClickActivatesAndOtherClicksDoNot) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  for (const char* method : {"ContextMenu", "SecondaryActivate"}) {
    ASSERT_NE(call(*tray, tray_item_path, std::string("org.kde.StatusNotifierItem.") + method, {"10", "20"}), nullptr);
  }
  ASSERT_NE(call(*tray, tray_item_path, "org.kde.StatusNotifierItem.Activate", {"-5", "-5"}), nullptr);
  // The method's reply may arrive before the callback has run, so the test waits for the count.
  // The drain afterwards gives a second activation time to show up.
  ASSERT_TRUE(iterate_until([&] { return activations == 1; }));
  drain_main_context();
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(callback_threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(TrayTest, ClickedItemsReachTheMenuHandlerWithTheirIds) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  const auto entries = layout(*tray);
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Starts each round empty, so that the comparison below proves one delivery from this round's
    // click and none from the hovered event.
    chosen.clear();
    const auto id = std::to_string(entries[i].id);
    // Events other than a click are only acknowledged.
    ASSERT_NE(call(*tray, tray_menu_path, "com.canonical.dbusmenu.Event", {id, "hovered", "<0>", "0"}), nullptr);
    ASSERT_NE(call(*tray, tray_menu_path, "com.canonical.dbusmenu.Event", {id, "clicked", "<0>", "0"}), nullptr);
    ASSERT_TRUE(iterate_until([&] { return !chosen.empty(); }));
    drain_main_context();
    EXPECT_EQ(chosen, std::vector<std::string>{shell_items[i].id});
  }
  EXPECT_EQ(activations, 0);

  // Grouped events report the ids that name nothing and deliver the others.
  chosen.clear();
  // entries[1] is a real item and 77 is no id of this menu. The reply lists just the unknown id,
  // and the known one is still delivered.
  GVariant* errors = call(
      *tray, tray_menu_path, "com.canonical.dbusmenu.EventGroup",
      {"[(" + std::to_string(entries[1].id) + ", 'clicked', <0>, uint32 0), (77, 'clicked', <0>, uint32 0)]"});
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(printed(errors), "([77],)");
  g_variant_unref(errors);
  ASSERT_TRUE(iterate_until([&] { return !chosen.empty(); }));
  drain_main_context();
  EXPECT_EQ(chosen, std::vector<std::string>{"quit-drain"});
}

TEST_F(TrayTest, EventsForUnknownIdsAreRefusedAndReachNobody) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  for (const char* id : {"77", "-3"}) {
    // Goes through gdbus directly, because call records an error answer as a test failure and here
    // the error is expected. The -- is added by hand so that -3 is not taken for an option.
    auto answer = gdbus({"call", "--session", "--dest", tray->bus_name(), "--object-path", tray_menu_path, "--method",
                         "com.canonical.dbusmenu.Event", "--", id, "clicked", "<0>", "0"});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.err.find("unknown menu item id"), std::string::npos) << answer.err;
  }
  // Clicking the root is no item either.
  ASSERT_NE(call(*tray, tray_menu_path, "com.canonical.dbusmenu.Event", {"0", "clicked", "<0>", "0"}), nullptr);
  drain_main_context();
  EXPECT_TRUE(chosen.empty());
}

TEST_F(TrayTest, PropertiesDescribeAnActiveItemWithTooltipIconAndMenu) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  GVariant* reply = call(*tray, tray_item_path, "org.freedesktop.DBus.Properties.GetAll",
                         {"org.kde.StatusNotifierItem"});
  ASSERT_NE(reply, nullptr);
  GVariant* props = g_variant_get_child_value(reply, 0);

  EXPECT_EQ(string_in(props, "Id"), "com.orvinta.corvane");
  EXPECT_EQ(string_in(props, "Category"), "ApplicationStatus");
  EXPECT_EQ(string_in(props, "Status"), "Active");
  EXPECT_EQ(string_in(props, "Title"), "Corvane");
  EXPECT_EQ(string_in(props, "Menu"), tray_menu_path);
  EXPECT_EQ(string_in(props, "ItemIsMenu"), "false");

  // A lookup with a type gives null when the value has another one, so the check below covers the
  // signature too.
  GVariant* tooltip = g_variant_lookup_value(props, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  ASSERT_NE(tooltip, nullptr);
  const gchar* title = nullptr;
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "Corvane");
  g_variant_unref(tooltip);

  EXPECT_EQ(string_in(props, "IconName"), "");

  // Every size, in order, each as ARGB words in network byte order.
  GVariant* pixmaps = g_variant_lookup_value(props, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 2u);
  for (const int expected : {16, 24}) {
    SCOPED_TRACE(expected);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, expected == 16 ? 0 : 1, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, expected);
    EXPECT_EQ(height, expected);
    gsize size = 0;
    const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    const auto icon = test_icon(expected);
    ASSERT_EQ(size, icon.rgba.size());
    for (std::size_t pixel = 0; pixel < icon.rgba.size() / 4; ++pixel) {
      const std::uint8_t* in = &icon.rgba[pixel * 4];
      const std::uint8_t* out = &argb[pixel * 4];
      // The source has R, G, B, A and the wire A, R, G, B: pixel 2 of the 16 x 16 icon goes in as
      // 18, 253, 14, 3 and must come out as 3, 18, 253, 14.
      ASSERT_EQ((std::vector<int>{out[0], out[1], out[2], out[3]}), (std::vector<int>{in[3], in[0], in[1], in[2]}))
          << "pixel " << pixel;
    }
    g_variant_unref(bytes);
  }
  g_variant_unref(pixmaps);
  g_variant_unref(props);
  g_variant_unref(reply);
}

// A status notifier watcher on the private bus, as a panel would run one.
class Watcher {
 public:
  Watcher() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // A connection of its own instead of the one that g_bus_get shares within the process, so
    // closing it cannot cut off a tray. The message bus flag makes GLib register the client with
    // the daemon.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    EXPECT_NE(connection_, nullptr);
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
        "<arg name='service' type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          // &s only lends the text from parameters; emplace_back makes the copy that stays. The
          // handler runs from the main context, so registered grows only while a test turns it.
          const gchar* service = nullptr;
          g_variant_get(parameters, "(&s)", &service);
          static_cast<Watcher*>(data)->registered.emplace_back(service);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object is in place before take_name makes the watcher findable, so an item cannot call
    // it too early.
    g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
  }
  ~Watcher() {
    // Closing also makes the daemon drop the watcher name if it is still held, so a later test
    // starts without a watcher.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  void take_name() { name_call("RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u)); }
  void give_up_name() { name_call("ReleaseName", g_variant_new("(s)", "org.kde.StatusNotifierWatcher")); }

  std::vector<std::string> registered;

 private:
  void name_call(const char* method, GVariant* args) {
    GError* error = nullptr;
    // Blocking does no harm here, as the bus daemon answers from its own process and needs nothing
    // from this thread.
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  -1, nullptr, &error);
    ASSERT_NE(reply, nullptr) << error->message;
    g_variant_unref(reply);
  }
  GDBusConnection* connection_ = nullptr;
};

TEST_F(TrayTest, ItemRegistersWithEveryWatcherThatAppears) {
  Watcher watcher;
  auto before = make_tray();  // no watcher yet: the item just waits on the bus
  ASSERT_TRUE(before);
  drain_main_context();
  EXPECT_TRUE(watcher.registered.empty());
  EXPECT_EQ(layout(*before).size(), 3u);

  watcher.take_name();
  ASSERT_TRUE(iterate_until([&] { return watcher.registered.size() == 1; }));
  EXPECT_EQ(watcher.registered[0], before->bus_name());

  auto after = make_tray();  // a watcher is there already
  ASSERT_TRUE(after);
  ASSERT_TRUE(iterate_until([&] { return watcher.registered.size() == 2; }));
  EXPECT_EQ(watcher.registered[1], after->bus_name());

  // The panel restarts: both items register again.
  watcher.give_up_name();
  watcher.take_name();
  ASSERT_TRUE(iterate_until([&] { return watcher.registered.size() == 4; }));
  // Skips the two registrations from before the restart. The order in which the items come back is
  // not fixed, so both lists are sorted before the comparison.
  std::vector<std::string> again(watcher.registered.begin() + 2, watcher.registered.end());
  std::sort(again.begin(), again.end());
  std::vector<std::string> names = {before->bus_name(), after->bus_name()};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(again, names);
}

TEST_F(TrayTest, DestroyedTrayLeavesTheBusAndCallsNothing) {
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  // Copied while the tray exists. The question below goes to the bus daemon itself, which knows
  // whether the name still has an owner.
  const std::string name = tray->bus_name();
  tray.reset();
  auto owner = gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                      "--method", "org.freedesktop.DBus.NameHasOwner", name});
  ASSERT_TRUE(owner.ok) << owner.err;
  EXPECT_EQ(owner.out, "(false,)\n");
  drain_main_context();
  EXPECT_EQ(activations, 0);
}

TEST_F(TrayTest, BadConfigurationIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(TrayConfig&)> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"an icon smaller than its size", [](TrayConfig& c) { c.icons[1].rgba.resize(1000); },
       "1000 bytes are not 24 x 24 RGBA pixels"},
      {"an icon of no size",
       [](TrayConfig& c) {
         // 0 bytes do match 0 x 0 pixels, so this shows that a size of 0 is refused by itself.
         c.icons[0] = {0, {}};
       },
       "bytes are not 0 x 0"},
      {"no icon", [](TrayConfig& c) { c.icons.clear(); }, "it has no icon"},
      {"icon name not UTF-8", [](TrayConfig& c) { c.icon_name = "\xff"; }, "icon name is not valid UTF-8"},
      {"same id twice",
       [](TrayConfig& c) {
         c.items.push_back({"open", "Again"});
       },
       "id open is used twice"},
      {"text not UTF-8", [](TrayConfig& c) { c.items[0].text = "\xff"; }, "valid UTF-8"},
      {"tooltip not UTF-8", [](TrayConfig& c) { c.tooltip = "\xc3"; }, "tooltip is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto spoiled = config();
    c.spoil(spoiled);
    auto tray = create_tray(kOwner, std::move(spoiled));
    ASSERT_FALSE(tray);
    // rfind with start 0 can match only at the very beginning, which makes this a prefix check.
    EXPECT_EQ(tray.error().rfind("could not create the tray: ", 0), 0u) << tray.error();
    EXPECT_NE(tray.error().find(c.reason), std::string::npos) << tray.error();
  }
}

TEST_F(TrayTest, NoSessionBusIsAnError) {
  const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-bus", 1);
  auto tray = create_tray(kOwner, config());
  // Restored before the checks, as a failing ASSERT leaves the test and later ones would then look
  // for a bus that does not exist.
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
  ASSERT_FALSE(tray);
  EXPECT_EQ(tray.error().rfind("could not create the tray: could not connect to the session bus: ", 0), 0u)
      << tray.error();
}

}  // namespace
