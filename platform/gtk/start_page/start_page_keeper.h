// Keeps the start page in the page's view. A load of it that fails before it
// has been shown brings up the failure page, which tries again by itself (on a
// growing delay, and at once when the network comes back) until the start page
// loads and replaces it; a secure connection that fails is never let through.
// When the page's process ends, the start page is loaded again, unless that has
// happened too often in the last minute. Once the start page has been shown, a
// failed load is the page's business and the engine's own handling stays.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/start_page/failure_page.h"
#include "platform/gtk/start_page/start_page_recovery.h"

namespace bz {

// Whether a failed load of the start page is also told on standard error, as
// the developer program tells it.
enum class LoadFailureLog { kNone, kStandardError };

class StartPageKeeper {
 public:
  // `view` shows the page and is a child of `stack`; nothing loads until Load().
  StartPageKeeper(WebKitWebView* view, GtkStack* stack, std::string start_url, LoadFailureLog log);
  ~StartPageKeeper();
  StartPageKeeper(const StartPageKeeper&) = delete;
  StartPageKeeper& operator=(const StartPageKeeper&) = delete;

  // Starts loading the start page.
  void Load();

 private:
  // `reason` is the engine's, when it gave one.
  void ShowFailure(LoadFailure failure, const char* reason = nullptr);
  void CancelRetry();
  void TryAgainNow();

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer);
  static gboolean OnTlsFailed(WebKitWebView*,
                              gchar*,
                              GTlsCertificate*,
                              GTlsCertificateFlags,
                              gpointer data);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void OnProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data);
  static void OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data);
  static void OnViewDestroyed(GtkWidget*, gpointer data);
  static gboolean OnRetryDue(gpointer data);

  WebKitWebView* view_;
  GtkStack* stack_;
  std::string start_url_;
  LoadFailureLog log_;
  FailurePage failure_page_;
  StartPageRecovery recovery_;
  GNetworkMonitor* network_;
  bool network_available_;
  // A load of the start page that the program began has not yet shown anything.
  bool awaiting_start_ = false;
  bool view_gone_ = false;
  guint retry_source_ = 0;
};

}  // namespace bz
