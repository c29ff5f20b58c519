#include "platform/gtk/gtk_window.h"

#include <cstdio>

namespace bz {

// FIXME: the WebKitGTK window is not built yet.
std::unique_ptr<Window> CreateGtkWindow(const WindowSettings&) {
  std::fputs("the WebKitGTK window is not built yet\n", stderr);
  std::abort();
}

}  // namespace bz
