// The application id: the program's name on the session bus, the name of its
// desktop entry and icon, its X11 class and its Wayland app id, so that the
// desktop shows the window with the entry's name and icon.
#pragma once

#include <glib.h>

namespace bz {

inline constexpr const char* kApplicationId = BRENIKZARP_APPLICATION_ID;

// Names the process after the application id; GTK takes the X11 class and the
// Wayland app id of its windows from that name.
inline void NameProcessAfterApplicationId() {
  if (g_strcmp0(g_get_prgname(), kApplicationId) != 0)
    g_set_prgname(kApplicationId);
}

}  // namespace bz
