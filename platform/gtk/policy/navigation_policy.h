// What the engine may do with a navigation or a response: a response the
// engine cannot display, or one its server sends as an attachment, is
// downloaded and never becomes a document; the approval of any other
// response for the main frame is the moment from which a new document may
// replace the page (the engine keeps no document for going back and forth,
// so each comes with a response). Only the top document, a user's click, a
// step through the history that a document reaching the top announced, or
// the program itself moves the window to another document; a download of a
// frame of another origin needs a click; and no frame shows a document of
// the start page's origin outside the start folder.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/gtk/policy/initiative.h"

namespace bz {

// Whether the top document can announce its own navigations.
enum class NavigationNotices { kAnnounced, kUnheard };

struct NavigationTerms {
  // Runs on the UI thread before each approval after which the engine may
  // show a new document.
  std::function<void()> new_document;
  // What the top document and the user announced.
  Initiative* initiative = nullptr;
  // Loading the start page again only brings back what the window opened with.
  std::string start_url;
  NavigationNotices notices = NavigationNotices::kAnnounced;
};

// Decides for `view` from now on; `terms.initiative` must outlive the view.
void DecideNavigations(WebKitWebView* view, NavigationTerms terms);

}  // namespace bz
