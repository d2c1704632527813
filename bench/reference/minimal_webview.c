// The least a GTK 3 + WebKitGTK program does to show a page: the reference that Corvane's
// start-up, IPC and memory are measured against.
//   minimal_webview URL             a 1400x900 window, shown once URL has loaded
//   minimal_webview --ipc ROUNDS    a page that times ROUNDS script-message round trips,
//                                   answered by the reply of the handler and by
//                                   evaluate_javascript; prints the times and exits
//   minimal_webview --scheme DIR    the files of DIR served by a URI scheme handler of the
//                                   program's own, as Corvane serves its embedded front end
//   minimal_webview --ipc-page      the same handlers on a page that runs nothing itself,
//                                   for WebDriver to time them as it times Corvane's bridge
//   minimal_webview --message-handler URL | --scheme DIR
//                                   as above, with a script-message handler that the page
//                                   calls once when loaded: WebKit's message channel in use
// Started by WebKitWebDriver (WEBKIT_INSPECTOR_SERVER set), it lets the driver control its
// one view, as Corvane does, so both are measured under the same automation.
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static GtkWidget* window;

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(window);
}

static gboolean on_reply_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer data) {
  (void)manager;
  (void)data;
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":1}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_plain_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  (void)manager;
  (void)result;
  static const char answer[] = "window.__answer('{\"ok\":true,\"value\":1}')";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), answer, -1, NULL, NULL, NULL, NULL, NULL);
}

static void on_done(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  (void)manager;
  (void)data;
  char* text = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0);
  printf("%s\n", text ? text : "null");
  fflush(stdout);
  g_free(text);
  gtk_main_quit();
}

static WebKitWebView* controlled_view;

static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  gtk_widget_show(window);
  return controlled_view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "minimal_webview");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), NULL);
}

// --scheme: files of one folder, read whole and answered from the main thread, with the
// folder's index page for paths without an extension (a single-page application's routes).
static const char* scheme_folder;

static const char* content_type_of(const char* path) {
  const char* dot = strrchr(path, '.');
  if (!dot) return "text/html";
  if (!strcmp(dot, ".html")) return "text/html";
  if (!strcmp(dot, ".js") || !strcmp(dot, ".mjs")) return "text/javascript";
  if (!strcmp(dot, ".css")) return "text/css";
  if (!strcmp(dot, ".svg")) return "image/svg+xml";
  if (!strcmp(dot, ".png")) return "image/png";
  if (!strcmp(dot, ".json")) return "application/json";
  if (!strcmp(dot, ".woff2")) return "font/woff2";
  if (!strcmp(dot, ".wasm")) return "application/wasm";
  return "application/octet-stream";
}

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* name = path && strcmp(path, "/") != 0 && strrchr(path, '.') ? path : "/index.html";
  if (strstr(name, "..")) name = "/index.html";
  char* file = g_strconcat(scheme_folder, name, NULL);
  gchar* contents = NULL;
  gsize length = 0;
  GError* error = NULL;
  if (!g_file_get_contents(file, &contents, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)length);
  webkit_uri_scheme_response_set_content_type(response, content_type_of(name));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(file);
}

// Posted once by every page under --message-handler, so the channel has carried a message
// and its answer, as Corvane's bridge has by the time its page has loaded.
static const char one_message_script[] =
    "window.webkit.messageHandlers.reply.postMessage({command: 'app_about', args: '{}'});";

static const char idle_ipc_page[] = "<!doctype html><meta charset=utf-8><title>Minimal</title><body>ipc";

static const char ipc_page[] =
    "<!doctype html><meta charset=utf-8><body>ipc<script>"
    "const rounds = %d;"
    "const handlers = window.webkit.messageHandlers;"
    "let pending = null;"
    "window.__answer = (text) => { const resolve = pending; pending = null; resolve(JSON.parse(text)); };"
    "const viaReply = () => handlers.reply.postMessage({command: 'app_about', args: '{}'}).then(JSON.parse);"
    "const viaScript = () => new Promise((resolve) => { pending = resolve; handlers.plain.postMessage({command: 'app_about'}); });"
    "const time = async (call) => {"
    "  for (let i = 0; i < 100; i++) await call();"
    "  const start = performance.now();"
    "  for (let i = 0; i < rounds; i++) await call();"
    "  return (performance.now() - start) / rounds * 1000;"
    "};"
    "(async () => {"
    "  const reply = await time(viaReply);"
    "  const script = await time(viaScript);"
    "  handlers.done.postMessage({reply, script});"
    "})();"
    "</script>";

int main(int argc, char** argv) {
  const gboolean message_handler = argc > 1 && strcmp(argv[1], "--message-handler") == 0;
  if (message_handler) {
    argv[1] = argv[0];
    argv++;
    argc--;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: minimal_webview [--message-handler] URL | --scheme DIR | --ipc ROUNDS | --ipc-page\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  const gboolean automation = getenv("WEBKIT_INSPECTOR_SERVER") != NULL;
  WebKitWebContext* web_context = webkit_web_context_get_default();
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                     "user-content-manager", content, "is-controlled-by-automation",
                                                     automation, NULL));
  controlled_view = view;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  if (message_handler) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "reply", NULL);
    g_signal_connect(content, "script-message-with-reply-received::reply", G_CALLBACK(on_reply_message), NULL);
    WebKitUserScript* script = webkit_user_script_new(one_message_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  if (strcmp(argv[1], "--scheme") == 0 && argc > 2) {
    scheme_folder = argv[2];
    webkit_web_context_register_uri_scheme(web_context, "minimal-app", on_scheme_request, NULL, NULL);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                          "minimal-app");
    webkit_web_view_load_uri(view, "minimal-app://localhost/");
  } else if (strcmp(argv[1], "--ipc-page") == 0) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "reply", NULL);
    g_signal_connect(content, "script-message-with-reply-received::reply", G_CALLBACK(on_reply_message), NULL);
    webkit_web_view_load_html(view, idle_ipc_page, "http://127.0.0.1/");
  } else if (strcmp(argv[1], "--ipc") == 0) {
    const int rounds = argc > 2 ? atoi(argv[2]) : 2000;
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "reply", NULL);
    g_signal_connect(content, "script-message-with-reply-received::reply", G_CALLBACK(on_reply_message), NULL);
    webkit_user_content_manager_register_script_message_handler(content, "plain");
    g_signal_connect(content, "script-message-received::plain", G_CALLBACK(on_plain_message), view);
    webkit_user_content_manager_register_script_message_handler(content, "done");
    g_signal_connect(content, "script-message-received::done", G_CALLBACK(on_done), NULL);
    char* page = g_strdup_printf(ipc_page, rounds);
    webkit_web_view_load_html(view, page, "http://127.0.0.1/");
    g_free(page);
  } else {
    webkit_web_view_load_uri(view, argv[1]);
  }
  gtk_main();
  return 0;
}
