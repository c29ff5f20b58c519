// The peer of the window benchmarks: a bare WebKitGTK window with the same
// size and the plain message shim, answering "init" with init() and "ping"
// with pong() straight from the script message signal. It measures what the
// engine itself costs, so it lives here rather than in the program.
//
// Given a second argument, a file of statements separated by NUL bytes, it
// answers any other text with those statements, handed to the engine as the
// program hands its statements over (each ending in "\n;void 0", one after
// another for up to 4 ms, then the main loop takes a turn): the same exchange
// as the program's, with no work of its own beyond the engine's.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Peer {
  WebKitWebView* view = nullptr;
  std::vector<std::string> statements;
  std::size_t next = 0;
};

constexpr gint64 kTurnMicroseconds = 4000;

gboolean EvalNext(gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  const gint64 until = g_get_monotonic_time() + kTurnMicroseconds;
  do {
    const std::string& statement = peer->statements[peer->next++];
    webkit_web_view_evaluate_javascript(peer->view, statement.data(),
                                        static_cast<gssize>(statement.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  } while (peer->next < peer->statements.size() && g_get_monotonic_time() < until);
  return peer->next < peer->statements.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* peer = static_cast<Peer*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value))
    return;
  // Taken as the program takes a posted text, so a large one costs the same.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const std::string_view posted(text != nullptr ? text : "", size);
  const char* answer = posted == "init" ? "init()" : posted == "ping" ? "pong()" : nullptr;
  g_bytes_unref(bytes);
  if (answer != nullptr) {
    webkit_web_view_evaluate_javascript(peer->view, answer, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  } else if (!peer->statements.empty()) {
    peer->next = 0;
    g_idle_add_full(G_PRIORITY_DEFAULT, EvalNext, peer, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3)
    return 2;
  gtk_init(nullptr, nullptr);
  Peer peer;
  if (argc == 3) {
    gchar* contents = nullptr;
    gsize contents_size = 0;
    if (!g_file_get_contents(argv[2], &contents, &contents_size, nullptr))
      return 2;
    std::string_view rest(contents, contents_size);
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\0'), rest.size());
      peer.statements.push_back(std::string(rest.substr(0, end)).append("\n;void 0"));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    g_free(contents);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* shim = webkit_user_script_new(
      "window.external = this; invoke = function(arg){ "
      "webkit.messageHandlers.invoke.postMessage(arg); };",
      WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(content, shim);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  peer.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(content, "script-message-received::invoke", G_CALLBACK(OnMessage), &peer);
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
