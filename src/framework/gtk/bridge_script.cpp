/*
 * Produces the script that gives a page its bridge to the shell, and settles which addresses
 * belong to the application. The script's invoke posts token, command and arguments as one JSON
 * text and unpacks the reply, while its __dispatch takes events in from the shell. app_origin is
 * the common base of the origin test and of the window address resolver, so an address resolved
 * from a relative path always passes the test.
 */
#include "framework/gtk/bridge_script.hpp"

#include <utility>

#include "framework/ipc_args.hpp"

namespace corvane::fw {

// Without a trailing slash: the origin test looks at the character that follows, and the resolver
// adds its own slash.
std::string app_origin(const PageNames& names) { return names.scheme + "://localhost"; }

// Values go into the template unescaped, so a quote or backslash in one would change the script;
// the page names are held to a strict shape when the context is built. The finished script
// installs nothing on a page of another scheme, or where the global already exists.
std::string make_bridge_script(const PageNames& names, const std::string& token) {
  // An example of the event order: if an event for id 7 arrives before the reply to its listen,
  // dispatch queues it in early; the reply then registers the entry, empties the queue and
  // delivers it. When the last listen under way settles, queues nobody claimed are dropped.
  // deliver catches a handler's exception, so the other listeners still get the event.
  std::string script = R"JS((function () {
  'use strict';
  if (window.@IPC_GLOBAL@ || location.protocol !== '@SCHEME@:') return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.@MESSAGE_HANDLER@;
  if (!channel) return;
  var token = '@TOKEN@';
  var post = channel.postMessage.bind(channel);
  // Taken before any page script runs, so a page that replaces them cannot break the bridge.
  var toJson = JSON.stringify;
  var fromJson = JSON.parse;
  var keysOf = Object.keys;
  var rejected = Promise.reject.bind(Promise);
  var listeners = new Map();
  // The shell starts sending a listener's events as soon as it has given out its id, which
  // reaches the page only afterwards: events for ids not yet known wait here while a
  // listen is under way, and are handed over, in order, once their id arrives.
  var listensUnderWay = 0;
  var early = new Map();

  var maxDepth = @MAX_DEPTH@;

  // True when objects and arrays nest more than maxDepth levels (the shell refuses those).
  function nestsTooDeep(value) {
    var pending = [[value, 0]];
    while (pending.length > 0) {
      var item = pending.pop();
      if (item[0] === null || typeof item[0] !== 'object') continue;
      if (item[1] + 1 > maxDepth) return true;
      var keys = keysOf(item[0]);
      for (var i = 0; i < keys.length; i++) pending.push([item[0][keys[i]], item[1] + 1]);
    }
    return false;
  }

  // Always a promise, rejected when the arguments cannot go. The whole message travels as
  // one JSON text: WebKit drops a message it cannot clone (a function, a symbol) without a
  // word, which would leave the promise pending for ever, and the shell reads one string
  // faster than it walks an object.
  function invoke(command, args) {
    var sending;
    try {
      var name = String(command);
      var sent = args === undefined || args === null ? {} : args;
      if (nestsTooDeep(sent)) {
        throw new Error('invalid args for command `' + name + '`: nested deeper than ' + maxDepth + ' levels');
      }
      sending = post(toJson({ token: token, command: name, args: sent }));
    } catch (error) {
      return rejected(error);
    }
    return sending.then(function (text) {
      var reply = fromJson(text);
      if (reply.ok) return reply.value;
      throw new Error(reply.error);
    });
  }

  function deliver(entry, id, event, payload) {
    try {
      entry.handler({ event: event, id: id, payload: payload });
    } catch (error) {
      console.error(error);
    }
  }

  function listenSettled() {
    listensUnderWay -= 1;
    if (listensUnderWay === 0) early.clear();
  }

  function listen(event, handler) {
    listensUnderWay += 1;
    return invoke('event|listen', { event: event }).then(function (id) {
      var entry = { event: event, handler: handler };
      listeners.set(id, entry);
      var waiting = early.get(id) || [];
      early.delete(id);
      listenSettled();
      waiting.forEach(function (queued) {
        if (listeners.get(id) === entry && queued.event === event) deliver(entry, id, queued.event, queued.payload);
      });
      return id;
    }, function (error) {
      listenSettled();
      throw error;
    });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke('event|unlisten', { event: event, eventId: id }).then(function () {});
  }

  function emit(event, payload) {
    return invoke('event|emit', { event: event, payload: payload === undefined ? null : payload }).then(function () {});
  }

  function emitTo(label, event, payload) {
    return invoke('event|emit_to', { target: label, event: event, payload: payload === undefined ? null : payload })
      .then(function () {});
  }

  function dispatch(event, ids, payload) {
    ids.forEach(function (id) {
      var entry = listeners.get(id);
      if (!entry) {
        if (listensUnderWay > 0) {
          if (!early.has(id)) early.set(id, []);
          early.get(id).push({ event: event, payload: payload });
        }
        return;
      }
      if (entry.event !== event) return;
      deliver(entry, id, event, payload);
    });
  }

  Object.defineProperty(window, '@IPC_GLOBAL@', {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo, __dispatch: dispatch }),
    writable: false,
    configurable: false,
  });
})();
)JS";
  // The depth limit is taken from the C++ constant, so the page's check cannot drift from it.
  for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"@TOKEN@", token},
                                           {"@MAX_DEPTH@", std::to_string(kMaxArgumentDepth)},
                                           {"@IPC_GLOBAL@", names.ipc_global},
                                           {"@SCHEME@", names.scheme},
                                           {"@MESSAGE_HANDLER@", names.message_handler}}) {
    // Replaces each occurrence, since the global's name appears twice in the template. The search
    // resumes after the inserted value, so a value is never searched for its own placeholder.
    for (auto at = script.find(placeholder); at != std::string::npos;
         at = script.find(placeholder, at + value.size())) {
      script.replace(at, placeholder.size(), value);
    }
  }
  return script;
}

bool is_app_origin_uri(const PageNames& names, const std::string& uri) {
  const std::string origin = app_origin(names);
  return uri.compare(0, origin.size(), origin) == 0 && (uri.size() == origin.size() || uri[origin.size()] == '/' ||
                                                        uri[origin.size()] == '?' || uri[origin.size()] == '#');
}

std::string resolve_window_url(const PageNames& names, const std::string& url) {
  // Only these forms count as absolute; anything else is taken as a path within the application.
  if (url.starts_with("http://") || url.starts_with("https://") || url.starts_with(names.scheme + ":")) {
    return url;
  }
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  // The start page is the origin's root: the router knows "/", and the asset server
  // answers it with the index page.
  if (path == "index.html" || path.starts_with("index.html?") || path.starts_with("index.html#")) {
    path.erase(0, std::string_view("index.html").size());
  }
  return app_origin(names) + "/" + path;
}

}  // namespace corvane::fw
