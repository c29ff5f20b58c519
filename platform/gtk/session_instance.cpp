#include "platform/gtk/session_instance.h"

#include <gtk/gtk.h>

#include "platform/gtk/application_id.h"

namespace bz {

namespace {

// GLib would start a bus of its own for the display ("autolaunch:") when the
// session names none; without a session bus the program runs alone instead.
bool SessionHasBus() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const bool has_bus = address != nullptr && !g_str_has_prefix(address, "autolaunch:");
  g_free(address);
  return has_bus;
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
