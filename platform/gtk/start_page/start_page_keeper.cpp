/*
 * Drives one web view until the start page commits in it, through signals and a one-shot timer
 * that carry the keeper as their data. Load() raises awaiting_start_ and the commit seen by
 * OnLoadChanged lowers it. A load failure that arrives while it is up leads to ShowFailure, which
 * shows the failure page and arms the timer; the timer then calls Load() again. The failure page's
 * button, the network coming back and a tolerated process end go through TryAgainNow, which drops
 * the pending timer first.
 */
#include "platform/gtk/start_page/start_page_keeper.h"

#include <string>
#include <utility>

#include "common/log_line.h"

namespace bz {

// The initializers follow the order of the members: network_available_ is read through network_,
// so network_ has to be declared before it. The keeper takes its own reference to the view, but
// none to the default network monitor, which GLib owns.
StartPageKeeper::StartPageKeeper(WebKitWebView* view,
                                 GtkStack* stack,
                                 std::string start_url,
                                 LoadFailureLog log)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      stack_(stack),
      start_url_(std::move(start_url)),
      log_(log),
      failure_page_(stack, start_url_, [this] { TryAgainNow(); }),
      network_(g_network_monitor_get_default()),
      network_available_(g_network_monitor_get_network_available(network_)) {
  g_signal_connect(view_, "load-failed", G_CALLBACK(&StartPageKeeper::OnLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&StartPageKeeper::OnTlsFailed),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&StartPageKeeper::OnLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&StartPageKeeper::OnProcessEnded),
                   this);
  g_signal_connect(view_, "destroy", G_CALLBACK(&StartPageKeeper::OnViewDestroyed), this);
  g_signal_connect(network_, "network-changed", G_CALLBACK(&StartPageKeeper::OnNetworkChanged),
                   this);
}

StartPageKeeper::~StartPageKeeper() {
  // The timer and the signal handlers hold a bare pointer to this object, so they must go before
  // it does. The view's handlers are removed while the reference still keeps the view alive.
  CancelRetry();
  g_signal_handlers_disconnect_by_data(network_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

void StartPageKeeper::Load() {
  if (view_gone_)
    return;
  // Raised before the load begins, so that a failure of this load is taken as the start page's.
  awaiting_start_ = true;
  webkit_web_view_load_uri(view_, start_url_.c_str());
}

void StartPageKeeper::ShowFailure(LoadFailure failure, const char* reason) {
  if (log_ == LoadFailureLog::kStandardError) {
    LogLine("can't load " + start_url_ + ": " +
            (reason != nullptr ? std::string(reason) : FailureSentence(failure)));
  }
  failure_page_.Show(failure);
  // A timer already pending is kept: a second failure before it fires neither adds a timer nor
  // uses up a step of the delay. Failures that each follow a fired timer wait 2000, 4000, then
  // 8000 ms.
  if (retry_source_ != 0)
    return;
  const auto delay = recovery_.NextRetryDelay();
  retry_source_ =
      g_timeout_add(static_cast<guint>(delay.count()), &StartPageKeeper::OnRetryDue, this);
}

void StartPageKeeper::CancelRetry() {
  if (retry_source_ != 0)
    g_source_remove(retry_source_);
  // Zero means that no timer is pending; a stale id must not reach g_source_remove.
  retry_source_ = 0;
}

void StartPageKeeper::TryAgainNow() {
  // Without this the old timer would fire later and restart a load already under way. The delay is
  // not reset here, so another failure waits the next, longer step.
  CancelRetry();
  Load();
}

gboolean StartPageKeeper::OnRetryDue(gpointer data) {
  auto* self = static_cast<StartPageKeeper*>(data);
  // GLib drops the source on return, so the id is cleared first; otherwise ShowFailure would take
  // the timer as still pending and arm no other.
  self->retry_source_ = 0;
  self->Load();
  return G_SOURCE_REMOVE;
}

gboolean StartPageKeeper::OnLoadFailed(WebKitWebView*,
                                       WebKitLoadEvent,
                                       gchar*,
                                       GError* error,
                                       gpointer data) {
  auto* self = static_cast<StartPageKeeper*>(data);
  // FALSE leaves the failure to WebKit's own error page; TRUE, below, keeps that page from being
  // shown.
  if (!self->awaiting_start_)
    return FALSE;
  // A load given up for another one (a new try, a download) is no failure.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  self->ShowFailure(FailureOf(error, self->network_available_), error->message);
  return TRUE;
}

// The certificate is never allowed: no exception is made for any host, and a
// page that fails this way after the start page was shown gets the engine's
// own error page.
gboolean StartPageKeeper::OnTlsFailed(WebKitWebView*,
                                      gchar*,
                                      GTlsCertificate*,
                                      GTlsCertificateFlags,
                                      gpointer data) {
  auto* self = static_cast<StartPageKeeper*>(data);
  if (!self->awaiting_start_)
    return FALSE;
  self->ShowFailure(LoadFailure::kNotSecure);
  // TRUE also keeps WebKit from emitting load-failed for the same error, which would report it a
  // second time.
  return TRUE;
}

void StartPageKeeper::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<StartPageKeeper*>(data);
  if (event != WEBKIT_LOAD_COMMITTED || !self->awaiting_start_)
    return;
  // The server answered: its page replaces the failure page, whatever its status.
  self->awaiting_start_ = false;
  // A timer left pending would reload the start page over whatever the user is doing in it.
  self->CancelRetry();
  self->recovery_.ResetDelay();
  self->failure_page_.Hide();
  gtk_stack_set_visible_child(self->stack_, GTK_WIDGET(self->view_));
}

void StartPageKeeper::OnProcessEnded(WebKitWebView*,
                                     WebKitWebProcessTerminationReason,
                                     gpointer data) {
  auto* self = static_cast<StartPageKeeper*>(data);
  if (self->view_gone_)
    return;
  // Up to three ends within a minute reload at once; the fourth shows the failure page.
  // ShowFailure arms the timer there too, so the page is still tried again after a delay.
  if (self->recovery_.ProcessEnded(StartPageRecovery::Clock::now())) {
    self->TryAgainNow();
    return;
  }
  self->awaiting_start_ = true;
  self->ShowFailure(LoadFailure::kPageEnded);
}

void StartPageKeeper::OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<StartPageKeeper*>(data);
  // Only a change from unavailable to available counts, since the signal can repeat the same
  // state. A start page already on show is not reloaded.
  const bool came_back = available && !self->network_available_;
  self->network_available_ = available;
  if (came_back && self->failure_page_.Showing()) {
    self->recovery_.ResetDelay();
    self->TryAgainNow();
  }
}

void StartPageKeeper::OnViewDestroyed(GtkWidget*, gpointer data) {
  auto* self = static_cast<StartPageKeeper*>(data);
  // The keeper's reference keeps the object valid after the widget is destroyed, so this flag is
  // what stops further loads.
  self->view_gone_ = true;
  self->CancelRetry();
}

}  // namespace bz
