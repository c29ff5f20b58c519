// The few calls whose form differs between the WebKitGTK API versions, in
// the form of webkit2gtk-4.1 on GTK 3, the one the window is built against.
// The window uses these instead of version checks of its own, so that a port
// to webkitgtk-6.0 on GTK 4 (the posted value handed to the signal itself, a
// download's destination as a path, the sandbox always on, the network
// session's TLS policy) rewrites this file alone.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace bz::compat {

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
// The cookies of the view's network session.
inline WebKitCookieManager* CookieManager(WebKitWebView* view) {
  return webkit_web_context_get_cookie_manager(webkit_web_view_get_context(view));
}
// The Navigation API's "navigate" event, through which the top document
// announces its own navigations, is a feature this version keeps off; false
// where the engine has no such feature.
inline bool EnableNavigationEvents(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features) && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "NavigationAPI") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      found = true;
    }
  }
  webkit_feature_list_unref(features);
  return found;
}
}  // namespace bz::compat
