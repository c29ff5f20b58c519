#include "platform/gtk/session_instance.h"

#include <gtk/gtk.h>

#include "platform/gtk/application_id.h"

namespace bz {

namespace {

// The session's bus is the one its environment names, or the user's bus in
// the runtime folder, as GLib looks for it. Failing both, GLib would start a
// bus of its own for the display (X11 autolaunch); the program runs alone
// instead, as it always has without a session bus.
bool SessionHasBus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0')
    return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0')
    return false;
  gchar* socket = g_build_filename(runtime, "bus", nullptr);
  const bool exists = g_file_test(socket, G_FILE_TEST_EXISTS);
  g_free(socket);
  return exists;
}

void PresentWindow(GApplication*, gpointer window) {
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

SessionInstance::SessionInstance() {
  NameProcessAfterApplicationId();
  if (!SessionHasBus())
    return;
  application_ = gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    // A bus that cannot be reached counts as none.
    g_clear_error(&error);
    g_clear_object(&application_);
    return;
  }
  if (!g_application_get_is_remote(G_APPLICATION(application_)))
    return;
  g_application_activate(G_APPLICATION(application_));
  // The request is sent before this process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_)))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  handed_over_ = true;
}

// The application keeps its name on the bus until the process ends: GLib has
// no way to give the name back outside g_application_run(), and warns when a
// registered application is destroyed.
SessionInstance::~SessionInstance() = default;

void PresentOnActivation(GtkWindow* window) {
  GApplication* application = g_application_get_default();
  if (application == nullptr || !GTK_IS_APPLICATION(application) ||
      !g_application_get_is_registered(application) || g_application_get_is_remote(application))
    return;
  gtk_window_set_application(window, GTK_APPLICATION(application));
  g_signal_connect_object(application, "activate", G_CALLBACK(&PresentWindow), window,
                          GConnectFlags(0));
}

}  // namespace bz
