#include "platform/gtk/navigation_policy.h"

#include <libsoup/soup.h>

namespace bz {

namespace {

// Content-Disposition says how the server wants the body handled; an
// attachment (a user's upload on the maker's site, say) is never shown, or
// an HTML or SVG file of the start origin would become a page of it.
bool SentAsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr)
    return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
    return false;
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

gboolean OnDecidePolicy(WebKitWebView*,
                        WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type,
                        gpointer data) {
  const auto& new_document = *static_cast<const std::function<void()>*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // A document kept for going back and forth comes back without a response.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)
      new_document();
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  if (!webkit_response_policy_decision_is_mime_type_supported(response_decision) ||
      SentAsAttachment(response)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Said before the engine hears of the approval: it cannot put the new
  // document in the page's place before that, so whatever was handed to the
  // engine until now still reaches the document it was meant for.
  if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
    new_document();
  webkit_policy_decision_use(decision);
  return TRUE;
}

}  // namespace

void DecideNavigations(WebKitWebView* view, const std::function<void()>* new_document) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy),
                   const_cast<std::function<void()>*>(new_document));
}

}  // namespace bz
