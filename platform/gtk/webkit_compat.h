// The few calls whose form differs between the WebKitGTK API versions
// (webkit2gtk-4.1 on GTK 3, webkitgtk-6.0 on GTK 4); the window uses these
// instead of version checks of its own.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace bz::compat {

#if GTK_CHECK_VERSION(4, 0, 0)
// webkitgtk-6.0 hands the posted value itself to the signal.
using ScriptMessage = JSCValue*;
inline JSCValue* ScriptMessageValue(ScriptMessage message) {
  return message;
}
inline gboolean RegisterMessageHandler(WebKitUserContentManager* manager,
                                       const char* name,
                                       const char* world) {
  return webkit_user_content_manager_register_script_message_handler(manager, name, world);
}
inline GtkWidget* NewWebView(WebKitUserContentManager* manager) {
  return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
}
// A download's destination is a path here; the caller frees it with g_free.
inline char* DownloadDestination(GFile* file) {
  return g_file_get_path(file);
}
// The engine always sandboxes its page processes here.
inline bool CanChooseSandbox() {
  return false;
}
inline void EnableSandbox(WebKitWebContext*) {}
// A certificate that does not verify fails the load; no exception is ever made.
inline void RefuseUntrustedCertificates(WebKitWebView* view) {
  webkit_network_session_set_tls_errors_policy(webkit_web_view_get_network_session(view),
                                               WEBKIT_TLS_ERRORS_POLICY_FAIL);
}
#else
using ScriptMessage = WebKitJavascriptResult*;
inline JSCValue* ScriptMessageValue(ScriptMessage message) {
  return webkit_javascript_result_get_js_value(message);
}
inline gboolean RegisterMessageHandler(WebKitUserContentManager* manager,
                                       const char* name,
                                       const char* world) {
  return webkit_user_content_manager_register_script_message_handler_in_world(manager, name, world);
}
inline GtkWidget* NewWebView(WebKitUserContentManager* manager) {
  return webkit_web_view_new_with_user_content_manager(manager);
}
// A download's destination is a URI here; the caller frees it with g_free.
inline char* DownloadDestination(GFile* file) {
  return g_file_get_uri(file);
}
// The sandbox is the application's choice, made before the first page process.
inline bool CanChooseSandbox() {
  return true;
}
inline void EnableSandbox(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}
// A certificate that does not verify fails the load; no exception is ever made.
inline void RefuseUntrustedCertificates(WebKitWebView* view) {
  webkit_website_data_manager_set_tls_errors_policy(webkit_web_view_get_website_data_manager(view),
                                                    WEBKIT_TLS_ERRORS_POLICY_FAIL);
}
#endif

}  // namespace bz::compat
