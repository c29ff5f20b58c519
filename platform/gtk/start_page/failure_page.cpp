/*
 * Shows a page in the window's stack when the installer's page can't be loaded or has stopped, and
 * lets the user try again. FailureOf turns an engine error into a LoadFailure, and Show fills the
 * built-in page with the matching sentence and the address, then loads it in a web view made on
 * first need. Every navigation in that view passes through OnDecidePolicy, which turns the page's
 * form submission into a call of the caller's function. Hide ends the view, and a later Show makes
 * a new one.
 */
#include "platform/gtk/start_page/failure_page.h"

#include <string_view>
#include <utility>

// Made by glib-compile-resources from the page each program chooses
// (cmake/FailurePage.cmake).
extern "C" GResource* bz_failure_page_get_resource(void);

namespace bz {

namespace {

constexpr const char* kPagePath = "/failure-page/page.html";
constexpr std::string_view kSentenceMark = "<!--sentence-->";
constexpr std::string_view kAddressMark = "<!--address-->";
// The page is loaded as text; this is the address the engine gives it.
constexpr std::string_view kPageAddress = "about:blank";

// Escapes quotes as well as markup, so the result fits in an attribute too. Each character is
// looked at once, so "a&b" becomes "a&amp;b" and the added "&" is not escaped again.
std::string HtmlText(std::string_view text) {
  std::string html;
  for (char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

std::string PageHtml(LoadFailure failure, std::string_view address) {
  GBytes* bytes = g_resource_lookup_data(bz_failure_page_get_resource(), kPagePath,
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  // Without the built-in page, the bare sentence is loaded as the whole page.
  if (bytes == nullptr)
    return FailureSentence(failure);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string html(data, size);
  g_bytes_unref(bytes);
  if (const auto at = html.find(kSentenceMark); at != std::string::npos)
    html.replace(at, kSentenceMark.size(), FailureSentence(failure));
  // Only the first mark is replaced, and a page without one is left as it is. The address is
  // escaped because it comes from outside the page; the sentences are fixed text and go in
  // unescaped.
  if (const auto at = html.find(kAddressMark); at != std::string::npos)
    html.replace(at, kAddressMark.size(), HtmlText(address));
  return html;
}

}  // namespace

// The order decides when several cases fit: a TLS error counts as not secure even with no network,
// while a failed name lookup with no network is reported as offline, not as a missing server. The
// error must not be null.
LoadFailure FailureOf(const GError* error, bool network_available) {
  if (error->domain == G_TLS_ERROR)
    return LoadFailure::kNotSecure;
  if (!network_available || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE))
    return LoadFailure::kOffline;
  if (error->domain == G_RESOLVER_ERROR)
    return LoadFailure::kNotFound;
  return LoadFailure::kNoAnswer;
}

const char* FailureSentence(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::kOffline:
      return "This computer is not connected to the internet.";
    case LoadFailure::kNotFound:
      return "The installer's server can't be found.";
    case LoadFailure::kNoAnswer:
      return "The installer's server didn't answer.";
    case LoadFailure::kNotSecure:
      return "The connection to the installer's server isn't secure, so it was not used.";
    case LoadFailure::kPageEnded:
      return "The installer's page stopped working.";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new failure lacks its sentence.
  return "";
}

FailurePage::FailurePage(GtkStack* stack, std::string address, std::function<void()> try_again)
    : stack_(stack), address_(std::move(address)), try_again_(std::move(try_again)) {}

FailurePage::~FailurePage() {
  // Only the page's own reference is dropped; the stack is left alone, as it may already have been
  // destroyed with the window.
  if (view_ == nullptr)
    return;
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

void FailurePage::Show(LoadFailure failure) {
  // The same failure again while its page is up changes nothing, so the page does not reload or
  // take the focus. After Hide the view is null and the page is shown anew.
  if (view_ != nullptr && failure == failure_)
    return;
  if (view_ == nullptr) {
    // A view of its own: its content manager has no script and no handler.
    // The page keeps a reference, so the view outlives a window destroyed first.
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&FailurePage::OnDecidePolicy), this);
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_stack_add_named(stack_, GTK_WIDGET(view_), "failure-page");
  }
  failure_ = failure;
  const std::string html = PageHtml(failure, address_);
  webkit_web_view_load_html(view_, html.c_str(), nullptr);
  gtk_stack_set_visible_child(stack_, GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FailurePage::Hide() {
  if (view_ == nullptr)
    return;
  // Disconnected first, so that no policy signal reaches this object while the view is being taken
  // down.
  g_signal_handlers_disconnect_by_data(view_, this);
  // Removed and let go, the view ends, and its process with it.
  gtk_container_remove(GTK_CONTAINER(stack_), GTK_WIDGET(view_));
  g_object_unref(view_);
  view_ = nullptr;
}

// The page goes nowhere: its own load is let through, the button's form
// submission means "Try again", and every other navigation or window is refused.
gboolean FailurePage::OnDecidePolicy(WebKitWebView*,
                                     WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type,
                                     gpointer data) {
  auto* self = static_cast<FailurePage*>(data);
  // Returning TRUE here and below tells the engine that the decision has been made, so its default
  // handler does not run.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const WebKitNavigationType navigation = webkit_navigation_action_get_navigation_type(action);
  const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The comparison with a string_view is by content, not by pointer. The type must be OTHER as
  // well, so a link or a form leading to about:blank does not pass as the page's own load.
  if (navigation == WEBKIT_NAVIGATION_TYPE_OTHER && address != nullptr && address == kPageAddress) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The decision is settled before the caller's function runs, since that function may call Hide
  // and end this view. Nothing touches self after it.
  webkit_policy_decision_ignore(decision);
  if (navigation == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED)
    self->try_again_();
  return TRUE;
}

}  // namespace bz
