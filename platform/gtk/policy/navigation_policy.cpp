#include "platform/gtk/policy/navigation_policy.h"

#include <algorithm>
#include <deque>
#include <libsoup/soup.h>
#include <string_view>

#include "common/log_line.h"
#include "platform/gtk/policy/start_folder.h"

namespace bz {

namespace {

// Set on the main frame's main resource whose load was announced.
constexpr const char* kAnnouncedLoad = "bz-announced-load";
// Addresses a frame went to unannounced, for telling a download of one apart.
constexpr std::size_t kKeptUnannounced = 16;

struct Policy {
  NavigationTerms terms;
  WebKitWebView* view;
  StartFolder start_folder;
  std::string start_origin;
  std::deque<std::string> unannounced;
  // The context outlives the view.
  WebKitWebContext* context = nullptr;
  gulong download_handler = 0;
};

std::string OriginOf(const char* address) {
  if (address == nullptr)
    return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(address);
  char* text = webkit_security_origin_to_string(origin);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  return result;
}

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

// A frame can leave out its referrer but never name another origin's, so a
// request that names the start origin came from a document of it (the start
// page filling a frame of its own to download, say).
bool ReferredByStartOrigin(const Policy& policy, WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referrer =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return referrer != nullptr && !policy.start_origin.empty() &&
         OriginOf(referrer) == policy.start_origin;
}

void Remember(std::deque<std::string>& addresses, const char* address) {
  addresses.emplace_back(address);
  if (addresses.size() > kKeptUnannounced)
    addresses.pop_front();
}

bool Forget(std::deque<std::string>& addresses, std::string_view address) {
  const auto found = std::find(addresses.begin(), addresses.end(), address);
  if (found == addresses.end())
    return false;
  addresses.erase(found);
  return true;
}

bool Watching(const Policy& policy) {
  return policy.terms.notices == NavigationNotices::kAnnounced;
}

// A click is the user's; the top document announced its own navigations and
// the steps through the history of the documents that reach it just before,
// through the relay, whose notices the engine delivers in order with this
// decision. The history is the whole window's, so a frame of another origin
// stepping back in it may move the top document too.
void OnNavigationAction(Policy& policy, WebKitNavigationAction* action) {
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (address == nullptr || webkit_navigation_action_is_redirect(action))
    return;
  const bool back_forward =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
  if (webkit_navigation_action_is_user_gesture(action) ||
      (back_forward && policy.terms.initiative->TakeStep())) {
    policy.terms.initiative->NoteNavigation(address);
    return;
  }
  // The engine says neither which frame goes nor who sent it: that is told
  // when the load starts and when its response comes.
  if (!policy.terms.initiative->AnnouncedNavigation(address))
    Remember(policy.unannounced, address);
}

// The engine names the main frame's main resource as its load starts; a
// redirect keeps the resource, so what was announced holds through it.
void OnResourceLoadStarted(WebKitWebView* view,
                           WebKitWebResource* resource,
                           WebKitURIRequest* request,
                           gpointer data) {
  auto& policy = *static_cast<Policy*>(data);
  if (webkit_web_view_get_main_resource(view) != resource)
    return;
  const char* address = webkit_uri_request_get_uri(request);
  if (address == nullptr)
    return;
  const bool announced =
      policy.terms.initiative->TakeNavigation(address) || policy.terms.start_url == address;
  if (announced)
    g_object_set_data(G_OBJECT(resource), kAnnouncedLoad, GINT_TO_POINTER(1));
}

bool MainLoadAnnounced(const Policy& policy) {
  WebKitWebResource* main = webkit_web_view_get_main_resource(policy.view);
  return main != nullptr && g_object_get_data(G_OBJECT(main), kAnnouncedLoad) != nullptr;
}

bool OutsideStartFolder(const Policy& policy, WebKitURIResponse* response) {
  const char* address = webkit_uri_response_get_uri(response);
  return address != nullptr && policy.start_folder.SharesOrigin(address) &&
         !policy.start_folder.Holds(address);
}

gboolean OnDecidePolicy(WebKitWebView*,
                        WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type,
                        gpointer data) {
  auto& policy = *static_cast<Policy*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    if (Watching(policy))
      OnNavigationAction(policy, action);
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
  const char* address = webkit_uri_request_get_uri(request);
  const bool main_frame =
      webkit_response_policy_decision_is_main_frame_main_resource(response_decision);
  const bool download =
      !webkit_response_policy_decision_is_mime_type_supported(response_decision) ||
      SentAsAttachment(response);
  // A document of the start page's origin reaches the top document's globals
  // from a frame, and through them the bridge, so one outside the start
  // folder (a help page, a user's upload, a page with an injected script) is
  // never shown there.
  if (!main_frame && !download && OutsideStartFolder(policy, response)) {
    LogLine(std::string("refused to show ") + webkit_uri_response_get_uri(response) +
            " in a frame: a page of the start page's origin outside its folder");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (Watching(policy)) {
    if (main_frame && !MainLoadAnnounced(policy)) {
      LogLine(std::string("refused to leave the page for ") + (address ? address : "") +
              ": a frame of another origin went there without a click");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (!main_frame && download) {
      if (address != nullptr)
        Forget(policy.unannounced, address);
      if (address == nullptr || !(policy.terms.initiative->TakeNavigation(address) ||
                                  ReferredByStartOrigin(policy, request))) {
        LogLine(std::string("refused a download of ") + (address ? address : "") +
                ": a frame of another origin started it without a click");
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
  }
  if (download) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Said before the engine hears of the approval: it cannot put the new
  // document in the page's place before that, so whatever was handed to the
  // engine until now still reaches the document it was meant for.
  if (main_frame)
    policy.terms.new_document();
  webkit_policy_decision_use(decision);
  return TRUE;
}

// A link with a download attribute becomes a download without a response of
// the page's to decide on; one that a frame followed unannounced is refused,
// unless a document of the start origin asked for it.
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& policy = *static_cast<Policy*>(data);
  if (webkit_download_get_web_view(download) != policy.view)
    return;
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = webkit_uri_request_get_uri(request);
  if (address == nullptr || !Forget(policy.unannounced, address) ||
      ReferredByStartOrigin(policy, request))
    return;
  LogLine(std::string("refused a download of ") + address +
          ": a frame of another origin started it without a click");
  webkit_download_cancel(download);
}

}  // namespace

void DecideNavigations(WebKitWebView* view, NavigationTerms terms) {
  StartFolder start_folder(terms.start_url);
  auto* policy = new Policy{std::move(terms), view, std::move(start_folder), {}, {}};
  // A document kept for going back and forth would come back without a
  // response, with nothing to say whether it is the top document's.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), FALSE);
  policy->start_origin = OriginOf(policy->terms.start_url.c_str());
  g_object_set_data_full(G_OBJECT(view), "bz-navigation-policy", policy, [](gpointer data) {
    auto* ended = static_cast<Policy*>(data);
    if (ended->download_handler != 0)
      g_signal_handler_disconnect(ended->context, ended->download_handler);
    delete ended;
  });
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), policy);
  if (policy->terms.notices == NavigationNotices::kUnheard)
    return;
  g_signal_connect(view, "resource-load-started", G_CALLBACK(OnResourceLoadStarted), policy);
  policy->context = webkit_web_view_get_context(view);
  policy->download_handler =
      g_signal_connect(policy->context, "download-started", G_CALLBACK(OnDownloadStarted), policy);
}

}  // namespace bz
