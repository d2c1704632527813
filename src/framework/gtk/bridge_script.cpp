#include "framework/gtk/bridge_script.hpp"

namespace corvane::fw {

std::string make_bridge_script(const std::string& token) {
  std::string script = R"JS((function () {
  'use strict';
  if (window.__CORVANE_IPC__ || location.protocol !== 'corvane-app:') return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.corvane;
  if (!channel) return;
  var token = '@TOKEN@';
  var post = channel.postMessage.bind(channel);
  var listeners = new Map();

  function invoke(command, args) {
    var message = { token: token, command: String(command), args: args === undefined || args === null ? {} : args };
    return post(message).then(function (text) {
      var reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw new Error(reply.error);
    });
  }

  function listen(event, handler) {
    return invoke('event|listen', { event: event }).then(function (id) {
      listeners.set(id, { event: event, handler: handler });
      return id;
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
      if (!entry || entry.event !== event) return;
      try {
        entry.handler({ event: event, id: id, payload: payload });
      } catch (error) {
        console.error(error);
      }
    });
  }

  Object.defineProperty(window, '__CORVANE_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo, __dispatch: dispatch }),
    writable: false,
    configurable: false,
  });
})();
)JS";
  const std::string placeholder = "@TOKEN@";
  script.replace(script.find(placeholder), placeholder.size(), token);
  return script;
}

bool is_app_origin_uri(const std::string& uri) {
  const std::string origin = kAppOrigin;
  return uri.compare(0, origin.size(), origin) == 0 &&
         (uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
          uri[origin.size()] == '#');
}

std::string resolve_window_url(const std::string& url) {
  if (url.starts_with("http://") || url.starts_with("https://") || url.starts_with(std::string(kAppScheme) + ":")) {
    return url;
  }
  std::string path = url;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  // The start page is the origin's root: the router knows "/", and the asset server
  // answers it with the index page.
  if (path == "index.html" || path.starts_with("index.html?") || path.starts_with("index.html#")) {
    path.erase(0, std::string_view("index.html").size());
  }
  return std::string(kAppOrigin) + "/" + path;
}

}  // namespace corvane::fw
