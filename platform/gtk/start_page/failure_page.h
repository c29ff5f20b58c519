// The page the window shows, in place of the start page, when the start page
// cannot be loaded: one sentence saying what went wrong and a "Try again"
// button. It lives in a web view of its own beside the page's view, with no
// page shim, no relay and no message handler, so nothing a document in it
// posts reaches the program, whatever its address appears to be. A program's
// page may also show the start page's address.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace bz {

enum class LoadFailure {
  kOffline,    // the computer has no network
  kNotFound,   // the server's name does not resolve
  kNoAnswer,   // refused, timed out, cut off, or any other failure to load
  kNotSecure,  // the secure connection failed (a certificate not trusted, a failed handshake)
  kPageEnded,  // the page's process ended too often in a short time
};

// The failure that `error`, from a failed load, stands for.
LoadFailure FailureOf(const GError* error, bool network_available);

// The one sentence the page shows for `failure`.
const char* FailureSentence(LoadFailure failure);

class FailurePage {
 public:
  // Shows the page in `stack`; `try_again` runs when the user asks for it.
  // `address` is the start page's, for a page that shows it.
  FailurePage(GtkStack* stack, std::string address, std::function<void()> try_again);
  ~FailurePage();
  FailurePage(const FailurePage&) = delete;
  FailurePage& operator=(const FailurePage&) = delete;

  // Shows the page with the sentence for `failure` as the stack's visible child.
  void Show(LoadFailure failure);
  // Removes the page and its view; the stack shows its other child again.
  void Hide();
  bool Showing() const { return view_ != nullptr; }

 private:
  static gboolean OnDecidePolicy(WebKitWebView* view,
                                 WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type,
                                 gpointer data);

  GtkStack* stack_;
  std::string address_;
  std::function<void()> try_again_;
  WebKitWebView* view_ = nullptr;
  LoadFailure failure_ = LoadFailure::kNoAnswer;
};

}  // namespace bz
