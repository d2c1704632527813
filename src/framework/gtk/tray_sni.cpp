/*
 * Puts a tray icon with a menu on the session bus by exporting two D-Bus objects and announcing
 * them to the status notifier watcher. create_tray checks the config, connects, exports both
 * objects, takes a bus name and only then watches for the watcher, so the item is complete before
 * a host hears of it. The host's property reads and method calls are answered from the shared
 * State. User callbacks are queued on the tray's main context instead of running inside a call,
 * and the alive flag drops those still queued when the Tray goes.
 */
#include "framework/gtk/tray_sni.hpp"

#include "framework/gtk/tray_host.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <string_view>
#include <tuple>

#include "platform/env.hpp"

namespace corvane {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
// The menu's items do not change after create_tray, so one revision is enough and LayoutUpdated is
// not emitted.
constexpr guint32 layout_revision = 1;

// GLib refuses calls whose arguments do not fit this description, so item_method needs no checks
// of its own. The values item_property returns must have the types declared here.
constexpr const char* item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// menu_method unpacks its arguments by fixed formats, such as (ii@as) for GetLayout, so a type
// changed here must be changed in the handler and in its reply as well.
constexpr const char* menu_xml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

GDBusNodeInfo* parsed_node(const char* xml, const std::string& log_prefix) {
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, &error);
  if (info == nullptr) {
    // The texts above are fixed; failing to parse them is a programming error.
    std::fprintf(stderr, "%stray interface description does not parse: %s\n", log_prefix.c_str(), error->message);
    g_error_free(error);
    std::abort();
  }
  return info;
}

// Parsed once: the texts are fixed.
GDBusInterfaceInfo* item_interface_info(const std::string& log_prefix) {
  // The static keeps the node for the life of the process, and an error would carry the prefix of
  // the first caller. interfaces[0] is borrowed from the node, so callers must not free it.
  static GDBusNodeInfo* node = parsed_node(item_xml, log_prefix);
  return node->interfaces[0];
}

GDBusInterfaceInfo* menu_interface_info(const std::string& log_prefix) {
  static GDBusNodeInfo* node = parsed_node(menu_xml, log_prefix);
  return node->interfaces[0];
}

// Takes ownership of the error: the message is copied before the error is freed, so the caller
// must not use it afterwards. Null is accepted.
std::string error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// dbusmenu labels treat '_' as the mark of an access key; doubled, it shows as itself.
std::string menu_label(std::string_view text) {
  std::string label;
  for (const char c : text) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

// RGBA bytes to the ARGB32 words in network byte order that IconPixmap carries.
IconImage argb_network_order(const IconImage& icon) {
  const auto& rgba = icon.rgba;
  std::vector<std::uint8_t> argb(rgba.size());
  // The condition i + 3 < size keeps a trailing partial pixel from being read past the end. The
  // RGBA bytes 16, 32, 48, 255 become 255, 16, 32, 48; writing single bytes instead of whole words
  // gives the same order on any machine.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return {icon.size, std::move(argb)};
}

// `name` when an installed icon theme has an icon of that name, else "": a panel that is
// given a name no theme has draws nothing, so then the pixmaps alone are offered. Apps
// install their icons into hicolor, which every theme falls back on.
std::string installed_theme_icon(const std::string& name) {
  if (name.empty()) return "";
  GtkIconTheme* theme = gtk_icon_theme_new();
  const bool found = gtk_icon_theme_has_icon(theme, name.c_str());
  g_object_unref(theme);
  return found ? name : "";
}

}  // namespace

// What the D-Bus handlers work on, shared by the Tray and its registrations, so it may outlive the
// Tray. Item ids on the bus are positions in config.items, so that vector must keep its order
// while the menu is exported.
struct Tray::State {
  TrayOwner owner;
  TrayConfig config;
  std::vector<IconImage> icons_argb;  // the config's icons as IconPixmap carries them
  std::string icon_name;              // IconName: the theme icon, when one is installed
  std::string bus_name;
  GMainContext* context = nullptr;  // where method calls and callbacks run
  GDBusConnection* connection = nullptr;
  GCancellable* pending_calls = g_cancellable_new();  // cancelled when the Tray goes
  // Zero in these three means not set up, which lets ~Tray skip the steps a failed create_tray did
  // not reach.
  guint item_registration = 0;
  guint menu_registration = 0;
  guint watcher_watch = 0;
  bool alive = true;  // false once the Tray is gone: late callbacks are dropped

  // Runs when the last reference goes, which can be later than ~Tray. It only drops references;
  // unregistering the objects and closing the connection are left to ~Tray.
  ~State() {
    g_object_unref(pending_calls);
    if (connection != nullptr) g_object_unref(connection);
    if (context != nullptr) g_main_context_unref(context);
  }

  // Menu item with the dbusmenu id `id` (1-based; 0 is the root), or null.
  const TrayMenuItem* item(gint32 id) const {
    // The test for id < 1 comes first, so the cast never sees a negative number. With 3 items, ids
    // 1 to 3 map to indexes 0 to 2, while 0 and 4 give null.
    if (id < 1 || static_cast<std::size_t>(id) > config.items.size()) return nullptr;
    return &config.items[static_cast<std::size_t>(id) - 1];
  }
};

namespace {

using StatePtr = std::shared_ptr<Tray::State>;

// Runs `action` from the tray's main context once the current method call has been
// answered, so a callback that takes long (a dialog, the exit path) never leaves the
// host waiting for its reply.
void run_later(const StatePtr& state, std::function<void(Tray::State&)> action) {
  // Holds the state weakly, so a queued action does not keep the state of a tray that is gone.
  struct Job {
    std::weak_ptr<Tray::State> state;
    std::function<void(Tray::State&)> action;
  };
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        // The lock keeps State, and the callback stored in it, in existence for the whole action,
        // even if the callback destroys the Tray. The alive test is still needed because another
        // reference can keep State around after the Tray is gone.
        if (auto state = job->state.lock(); state && state->alive) job->action(*state);
        return G_SOURCE_REMOVE;
      },
      new Job{state, std::move(action)}, [](gpointer data) { delete static_cast<Job*>(data); });
  // The source goes to the tray's own context, so the action runs on the thread that iterates it.
  // The context then holds its own reference, and the one from creation can be dropped.
  g_source_attach(source, state->context);
  g_source_unref(source);
}

// user_data is a heap-allocated StatePtr, one for each registration and one for the name watch.
// GLib deletes it through free_state_ref when it is done with the handler, so the reference
// returned here must not be kept beyond the call.
StatePtr& state_of(gpointer user_data) { return *static_cast<StatePtr*>(user_data); }

void free_state_ref(gpointer user_data) { delete static_cast<StatePtr*>(user_data); }

// ---- org.kde.StatusNotifierItem ----

GVariant* icon_pixmaps(const Tray::State& state) {
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& icon : state.icons_argb) {
    // g_variant_new_fixed_array copies the bytes, so the reply does not depend on icons_argb
    // afterwards. The size appears twice because the entry holds width and height and the icons
    // are square.
    g_variant_builder_add_value(
        &pixmaps, g_variant_new("(ii@ay)", icon.size, icon.size,
                                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.rgba.data(), icon.rgba.size(), 1)));
  }
  return g_variant_builder_end(&pixmaps);
}

// An empty array needs its element type spelled out, since there is no child to take it from.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Answers property reads from State. An unknown name sets the error and returns null, which is how
// GLib learns that the read failed. The returned values are floating, and GLib takes them over.
GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                        gpointer user_data) {
  const auto& state = *state_of(user_data);
  const std::string_view property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(state.owner.item_id.c_str());
  if (property == "Title") return g_variant_new_string(state.config.tooltip.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return icon_pixmaps(state);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
  if (property == "IconName") return g_variant_new_string(state.icon_name.c_str());
  if (property == "IconThemePath" || property == "OverlayIconName" || property == "AttentionIconName" ||
      property == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (property == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), state.config.tooltip.c_str(), "");
  }
  // False tells the host that the item is more than a menu, so a left click is sent as Activate.
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(tray_menu_path);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

void item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer user_data) {
  const auto& state = state_of(user_data);
  // Null stands for an empty reply, which fits the four methods because none of them declares an
  // out argument.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // A left click reveals; ContextMenu, SecondaryActivate and Scroll mean nothing here:
  // the host opens the exported menu on a right click by itself.
  if (std::string_view(method) == "Activate") {
    run_later(state, [](Tray::State& s) {
      if (s.config.on_activate) s.config.on_activate();
    });
  }
}

// The null in third place is the property setter: the properties are declared read-only, so there
// is none. The same holds for menu_vtable.
const GDBusInterfaceVTable item_vtable = {item_method, item_property, nullptr, {}};

// ---- com.canonical.dbusmenu ----

bool wanted(GVariant* names, const char* name) {
  // In dbusmenu an empty list of names asks for all properties.
  if (g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  const gchar* each = nullptr;
  g_variant_iter_init(&iter, names);
  while (g_variant_iter_next(&iter, "&s", &each)) {
    if (std::string_view(each) == name) return true;
  }
  return false;
}

// Builds the property dictionary of the root or of one item, limited to names. children-display
// marks the root as holding a submenu. An unknown id gives an empty dictionary, so callers that
// must tell it from a known one test known first.
GVariant* menu_properties(const Tray::State& state, gint32 id, GVariant* names) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    if (wanted(names, "children-display"))
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (const auto* item = state.item(id)) {
    if (wanted(names, "label")) {
      g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menu_label(item->text).c_str()));
    }
    if (wanted(names, "enabled")) g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    if (wanted(names, "visible")) g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&props);
}

// Builds the id, properties and children of one node. Only the root gets children, since the menu
// has one level. Depth 0 stops at the node itself, and a negative depth means no limit and is
// passed on unchanged. With depth 1 the root gets its items, each built with depth 0.
GVariant* menu_node(const Tray::State& state, gint32 id, gint32 depth, GVariant* names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (id == 0 && depth != 0) {
    for (gint32 child = 1; static_cast<std::size_t>(child) <= state.config.items.size(); ++child) {
      g_variant_builder_add(&children, "v", menu_node(state, child, depth < 0 ? depth : depth - 1, names));
    }
  }
  // Given the address of the builder, the av format ends it and takes its children, so no
  // g_variant_builder_end is needed.
  return g_variant_new("(i@a{sv}av)", id, menu_properties(state, id, names), &children);
}

bool known(const Tray::State& state, gint32 id) { return id == 0 || state.item(id) != nullptr; }

void return_unknown_id(GDBusMethodInvocation* invocation, gint32 id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "unknown menu item id %d",
                                        id);
}

// Handles one dbusmenu event; false when the id names no item.
bool menu_event(const StatePtr& state, gint32 id, const gchar* event_id) {
  if (!known(*state, id)) return false;
  // Only a click on an item queues work. Other events, and those on the root, are accepted and
  // ignored, so the host gets no error for them.
  if (id != 0 && std::string_view(event_id) == "clicked") {
    // The lambda keeps the number instead of a pointer to the item and looks it up again when it
    // runs.
    run_later(state, [id](Tray::State& s) {
      // The item may end the program (a quit item): the click's reply goes out first.
      if (s.connection != nullptr) g_dbus_connection_flush_sync(s.connection, nullptr, nullptr);
      // The callback gets the config's own text id, not the dbusmenu number: if the first item has
      // the id quit, a click on 1 passes quit.
      if (const auto* item = s.item(id); item != nullptr && s.config.on_menu_item) s.config.on_menu_item(item->id);
    });
  }
  return true;
}

// Dispatches the dbusmenu calls by name. Each branch must answer the invocation exactly once, with
// a value or an error, because the host waits for it. Replies are built at once from State, while
// user callbacks go through run_later.
void menu_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method_name,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
  const auto& state = state_of(user_data);
  const std::string_view method = method_name;

  if (method == "GetLayout") {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    // @as hands over a reference to names, which is released only after the layout has been built
    // with it.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    if (known(*state, parent)) {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", layout_revision, menu_node(*state, parent, depth, names)));
    } else {
      return_unknown_id(invocation, parent);
    }
    g_variant_unref(names);
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    gsize count = 0;
    // The array is borrowed from ids, so ids must stay referenced until the loop below has read
    // it.
    const auto* wanted_ids = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
    // Unknown ids are left out of the result instead of failing the whole group.
    const auto add = [&](gint32 id) {
      if (known(*state, id)) g_variant_builder_add(&result, "(i@a{sv})", id, menu_properties(*state, id, names));
    };
    // No ids means the whole menu: with 2 items the loop adds 0, 1 and 2, the root included.
    if (count == 0) {
      for (gint32 id = 0; static_cast<std::size_t>(id) <= state->config.items.size(); ++id) add(id);
    } else {
      for (gsize i = 0; i < count; ++i) add(wanted_ids[i]);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
    g_variant_unref(ids);
    g_variant_unref(names);
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    GVariant* value = nullptr;
    if (known(*state, id)) {
      // A list with this one name makes menu_properties build just that entry. Both values start
      // out floating, and g_variant_ref_sink turns that into a real reference that can be released
      // below.
      GVariant* names = g_variant_ref_sink(g_variant_new_strv(&name, 1));
      GVariant* props = g_variant_ref_sink(menu_properties(*state, id, names));
      // The lookup returns a reference of its own, so value stays valid after props is released.
      // Null means that the item lacks the property.
      value = g_variant_lookup_value(props, name, nullptr);
      g_variant_unref(props);
      g_variant_unref(names);
    }
    if (value != nullptr) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (!known(*state, id)) {
      return_unknown_id(invocation, id);
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "menu item %d has no property %s", id, name);
    }
  } else if (method == "Event") {
    gint32 id = 0;
    const gchar* event_id = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
    // menu_event only queues the callback, so this reply is made before the callback can run.
    if (menu_event(state, id, event_id)) {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      return_unknown_id(invocation, id);
    }
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event_id = nullptr;
    GVariant* data = nullptr;
    guint32 timestamp = 0;
    // g_variant_iter_loop frees data at the start of each new round, so the loop has to run to its
    // end; leaving it early would leak the current data.
    while (g_variant_iter_loop(events, "(i&svu)", &id, &event_id, &data, &timestamp)) {
      // An unknown id is collected instead of ending the loop, so the events after it still take
      // effect.
      if (!menu_event(state, id, event_id)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
  } else if (method == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (known(*state, id)) {
      // The layout is fixed, so the host need not fetch it again before it shows the menu.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else {
      return_unknown_id(invocation, id);
    }
  } else if (method == "AboutToShowGroup") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai)", &ids);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      if (!known(*state, id)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_iter_free(ids);
    // The first list, the menus that need an update, is empty because the layout is fixed; the
    // second holds the unknown ids.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_builder_end(&errors)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method_name);
  }
}

GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                        gpointer) {
  const std::string_view property = name;
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  // With length 0 the null pointer is not read, and the result is an empty list of strings.
  if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

const GDBusInterfaceVTable menu_vtable = {menu_method, menu_property, nullptr, {}};

// ---- the watcher ----

// `data` is the tray's log prefix, a copy of its own: the tray may be gone by now.
void on_watcher_registered(GObject* source, GAsyncResult* result, gpointer data) {
  // The unique_ptr frees the copy on each way out of the function.
  const std::unique_ptr<std::string> log_prefix(static_cast<std::string*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {  // the tray is gone
    g_error_free(error);
    return;
  }
  std::fprintf(stderr, "%scould not register the tray icon with the status notifier watcher: %s\n", log_prefix->c_str(),
               error_text(error).c_str());
}

// Every time a watcher takes the name (at start, or when the panel restarts) it learns
// of the item again.
void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar*, gpointer user_data) {
  const auto& state = *state_of(user_data);
  // The call does not block: -1 selects GLib's default time limit, and pending_calls lets ~Tray
  // cancel it while it is under way.
  g_dbus_connection_call(connection, watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", state.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         state.pending_calls, on_watcher_registered, new std::string(state.owner.log_prefix));
}

// Runs before anything is created, so a refused config leaves nothing to undo. Later code relies
// on its checks: whole pixels for argb_network_order, valid UTF-8 for g_variant_new_string, and
// item ids that are not empty and occur once.
Status check_config(const TrayConfig& config) {
  const auto what = "could not create the tray";
  if (config.icons.empty()) return fail(what, "it has no icon");
  for (const auto& icon : config.icons) {
    // A negative size is raised to 0 so that the cast to an unsigned type does not wrap. A side of
    // 22 needs 22 * 22 * 4 = 1936 bytes.
    const auto side = static_cast<std::size_t>(std::max(icon.size, 0));
    if (icon.size <= 0 || icon.rgba.size() != side * side * 4) {
      return fail(what, "the icon's " + std::to_string(icon.rgba.size()) + " bytes are not " +
                            std::to_string(icon.size) + " x " + std::to_string(icon.size) + " RGBA pixels");
    }
  }
  if (!is_valid_utf8(config.icon_name)) return fail(what, "the icon name is not valid UTF-8");
  if (!is_valid_utf8(config.tooltip)) return fail(what, "the tooltip is not valid UTF-8");
  std::set<std::string> ids;
  for (const auto& item : config.items) {
    if (item.id.empty() || !is_valid_utf8(item.id) || !is_valid_utf8(item.text)) {
      return fail(what, "a menu item needs an id and both must be valid UTF-8");
    }
    if (!ids.insert(item.id).second) return fail(what, "the menu item id " + item.id + " is used twice");
  }
  return {};
}

// Blocks while it connects, and the caller owns the returned connection. The message bus flag
// makes GLib do the Hello handshake, which a client must complete before the bus accepts its other
// calls.
Result<GDBusConnection*> connect_session_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) return fail("could not find the session bus", error_text(error));
  // A connection of its own: the shared one ends the process when the bus goes away.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection == nullptr) return fail("could not connect to the session bus", error_text(error));
  return connection;
}

// Asks the bus directly and waits for the answer, so create_tray can report a failure as its own
// result. g_bus_own_name would report it later, through a callback.
Status own_name(GDBusConnection* connection, const std::string& name) {
  // With this flag a name that is already taken is refused at once instead of putting the
  // connection in a queue for it.
  constexpr guint32 do_not_queue = 4;
  constexpr guint32 primary_owner = 1;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), do_not_queue),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) return fail("could not own the bus name " + name, error_text(error));
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer != primary_owner) return fail("could not own the bus name " + name, "another client holds it");
  return {};
}

}  // namespace

Tray::Tray(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Clears alive and cancels the pending registration first, then removes the watch and the exported
// objects, and closes the connection last because unregistering still uses it. It also runs for a
// tray that create_tray set up only in part, hence the tests for 0.
Tray::~Tray() {
  state_->alive = false;
  g_cancellable_cancel(state_->pending_calls);
  if (state_->watcher_watch != 0) g_bus_unwatch_name(state_->watcher_watch);
  if (state_->item_registration != 0)
    g_dbus_connection_unregister_object(state_->connection, state_->item_registration);
  if (state_->menu_registration != 0)
    g_dbus_connection_unregister_object(state_->connection, state_->menu_registration);
  // Closing gives up the bus name, so the host drops the icon at once.
  if (state_->connection != nullptr) g_dbus_connection_close_sync(state_->connection, nullptr, nullptr);
}

const std::string& Tray::bus_name() const { return state_->bus_name; }

bool Tray::host_registered() const { return status_notifier_host_registered(state_->connection); }

Result<std::unique_ptr<Tray>> create_tray(TrayOwner owner, TrayConfig config) {
  if (auto usable = check_config(config); !usable) return std::unexpected(usable.error());

  static std::atomic<unsigned> serial{0};
  auto state = std::make_shared<Tray::State>();
  state->owner = std::move(owner);
  // The icons and the icon name are read here, before config is moved into State.
  for (const auto& icon : config.icons) state->icons_argb.push_back(argb_network_order(icon));
  state->icon_name = installed_theme_icon(config.icon_name);
  state->config = std::move(config);
  // The counter gives a second tray in the same process a name of its own: process 4321 gets names
  // ending in -4321-1 and -4321-2.
  state->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
  // GLib runs the handlers registered below on this same context, so queued callbacks and method
  // calls take turns instead of overlapping. ~State drops the reference taken here.
  state->context = g_main_context_ref_thread_default();

  auto connection = connect_session_bus();
  if (!connection) return fail("could not create the tray", connection.error());
  state->connection = *connection;
  // From here on the Tray owns what is set up, so every failure below undoes it.
  auto tray = std::make_unique<Tray>(state);

  const std::string& log_prefix = state->owner.log_prefix;
  // Each tuple points at the field that stores its id, so one loop serves both objects. If the
  // second export fails, ~Tray finds the first id set and the other still 0.
  for (auto [path, info, vtable, registration] :
       {std::tuple{tray_item_path, item_interface_info(log_prefix), &item_vtable, &state->item_registration},
        std::tuple{tray_menu_path, menu_interface_info(log_prefix), &menu_vtable, &state->menu_registration}}) {
    GError* error = nullptr;
    auto* ref = new StatePtr(state);
    *registration = g_dbus_connection_register_object(state->connection, path, info, vtable, ref, free_state_ref,
                                                      &error);
    if (*registration == 0) {
      delete ref;  // GLib keeps no user data of a failed registration
      return fail("could not create the tray",
                  "could not export " + std::string(info->name) + " at " + path + ": " + error_text(error));
    }
  }
  // The objects are exported before the name is taken, so a client that sees the name appear finds
  // them answering.
  if (auto owned = own_name(state->connection, state->bus_name); !owned) {
    return fail("could not create the tray", owned.error());
  }
  // Comes last because on_watcher_appeared announces bus_name, which must be owned by then.
  state->watcher_watch = g_bus_watch_name_on_connection(state->connection, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                        on_watcher_appeared, nullptr, new StatePtr(state),
                                                        free_state_ref);
  return tray;
}

}  // namespace corvane
