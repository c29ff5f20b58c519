// The page's own panels: alert and confirm, file inputs and downloads. A text
// prompt, a login and printing get no panel, and the page opens no further
// window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace bz {

// Serves the panels of `view`, shown in front of `window` where they belong
// to it.
void ServePagePanels(WebKitWebView* view, GtkWindow* window);

}  // namespace bz
