// What the engine may do with a navigation or a response: a response the
// engine cannot display, or one its server sends as an attachment, is
// downloaded and never becomes a document; the approval of any other
// response for the main frame, or of a step through the history, is the
// moment from which a new document may replace the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace bz {

// Decides for `view` from now on; `new_document` runs on the UI thread
// before each approval after which the engine may show a new document.
// `new_document` must outlive the view.
void DecideNavigations(WebKitWebView* view, const std::function<void()>* new_document);

}  // namespace bz
