// The peer of the window benchmarks: a bare WebKitGTK window with the same
// size and the plain message shim, answering "init" with init() and "ping"
// with pong() straight from the script message signal. It measures what the
// engine itself costs, so it lives here rather than in the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value))
    return;
  char* text = jsc_value_to_string(value);
  const char* answer = std::strcmp(text, "init") == 0   ? "init()"
                       : std::strcmp(text, "ping") == 0 ? "pong()"
                                                        : nullptr;
  g_free(text);
  if (answer != nullptr)
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), answer, -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  gtk_init(nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* shim = webkit_user_script_new(
      "window.external = this; invoke = function(arg){ "
      "webkit.messageHandlers.invoke.postMessage(arg); };",
      WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, shim);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_signal_connect(content, "script-message-received::invoke", G_CALLBACK(OnMessage), view);
  webkit_user_content_manager_register_script_message_handler(content, "invoke");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(view, 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
