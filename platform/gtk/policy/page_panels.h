// The page's own panels: alert and confirm, file inputs and downloads. A text
// prompt, a login and printing get no panel, an alert or confirm that the top
// document did not announce (one of a frame of another origin) gets none
// either, and the page opens no further window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/policy/initiative.h"

namespace bz {

// Serves the panels of `view`, shown in front of `window` where they belong
// to it; `initiative` must outlive the view.
void ServePagePanels(WebKitWebView* view, GtkWindow* window, Initiative* initiative);

}  // namespace bz
