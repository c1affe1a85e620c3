// Benchmark baseline: the least a WebKitGTK application can do — one window, one webview,
// a one-line page from a custom scheme and a script message handler with reply.
//   bare-webview cold          prints "mounted" when the page's script first runs, then exits
//   bare-webview idle          prints "mounted" and stays open (for memory readings)
//   bare-webview --automation  the idle page, driven by WebKitWebDriver like the app
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Global because the script-message callback below captures nothing and is connected with no user
// data. main settles it before the main loop starts; with no argument it stays "cold".
std::string mode = "cold";

std::string page() {
  // The script follows the div, so the message is posted once the parser has passed the div,
  // without waiting for a load event.
  return "<!doctype html><div id=root>bare</div><script>webkit.messageHandlers.bench.postMessage('mounted')</script>";
}

}  // namespace

// At file scope so that the captureless "create-web-view" callback can return it. It is null until
// main creates the view, which happens before gtk_main starts dispatching.
WebKitWebView* view = nullptr;

int main(int argc, char** argv) {
  if (argc > 1) mode = argv[1];
  bool automation = mode == "--automation";
  // Folding automation into "idle" keeps the "mounted" message from ending the process under the
  // driver.
  if (automation) mode = "idle";
  gtk_init(&argc, &argv);
  // Persistent storage in the per-user data folder, as the application has.
  std::string base = std::string(g_get_user_data_dir()) + "/bare-webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (base + "/webview").c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps its own reference to the manager, so the local one can go.
  g_object_unref(manager);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, "bare-webview");
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       // Hands the driver the view already in the window instead of a new one.
                       // That view must have been built with "is-controlled-by-automation" set.
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return view; }), nullptr);
                     }),
                     nullptr);
  }
  webkit_web_context_register_uri_scheme(
      context, "bare",
      [](WebKitURISchemeRequest* request, gpointer) {
        std::string body = page();
        // The stream can be read after this callback returns and `body` is gone, so it owns a heap
        // copy that g_free releases with it. The length leaves out the terminating zero.
        GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(body.c_str()), body.size(), g_free);
        webkit_uri_scheme_request_finish(request, stream, body.size(), "text/html");
        g_object_unref(stream);
      },
      nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name must match `messageHandlers.bench` in the page, and registration must precede the
  // load, or the page's script finds no handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     char* text = jsc_value_to_string(v);
                     std::string s = text;
                     g_free(text);
                     if (s == "mounted") {
                       std::printf("mounted\n");
                       std::fflush(stdout);
                       // _Exit skips exit handlers and stdio flushing, so without the fflush above
                       // the line could be lost when stdout is a pipe.
                       if (mode == "cold") std::_Exit(0);
                     }
                     // The answer is built in the message's own script context and settles the
                     // promise that postMessage returned to the page.
                     JSCValue* answer = jsc_value_new_string(jsc_value_get_context(v), "{\"ok\":null}");
                     webkit_script_message_reply_return_value(reply, answer);
                     g_object_unref(answer);
                     return TRUE;
                   }),
                   nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  // The context and content manager can be set only at construction, hence g_object_new with
  // properties.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content,
                                       "is-controlled-by-automation", automation, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "bare://bench/index.html");
  gtk_main();
  return 0;
}
