#include "platform/gtk/process/session_instance.h"

#include <unistd.h>

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "common/syscall.h"
#include "platform/gtk/process/application_id.h"

namespace bz {

namespace {

// How long start-up waits for the session bus and for the instance that owns
// the application's name; a start must never hang on either.
constexpr guint kBusWaitMilliseconds = 2000;

void SayRunningAlone(const std::string& why) {
  (void)sys::WriteAll(STDERR_FILENO, "brenikzarp: " + why + "; running alone\n");
}

// The session bus, connected within the wait, or none. The answer may come
// after the wait, so what the callback fills outlives this call.
GDBusConnection* SessionBusWithinWait(bool& timed_out) {
  struct Pending {
    ~Pending() {
      if (bus != nullptr)
        g_object_unref(bus);
    }
    GDBusConnection* bus = nullptr;
    bool done = false;
  };
  auto* pending = new std::shared_ptr<Pending>(std::make_shared<Pending>());
  std::shared_ptr<Pending> mine = *pending;
  GCancellable* cancel = g_cancellable_new();
  g_bus_get(
      G_BUS_TYPE_SESSION, cancel,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* held = static_cast<std::shared_ptr<Pending>*>(data);
        (*held)->bus = g_bus_get_finish(result, nullptr);
        (*held)->done = true;
        delete held;
      },
      pending);
  // Only wakes the loop when the wait is over.
  const guint timer = g_timeout_add(
      kBusWaitMilliseconds, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
  const gint64 until = g_get_monotonic_time() + gint64{kBusWaitMilliseconds} * 1000;
  while (!mine->done && g_get_monotonic_time() < until)
    g_main_context_iteration(nullptr, TRUE);
  if (!mine->done) {
    g_cancellable_cancel(cancel);
    timed_out = true;
  } else {
    g_source_remove(timer);
  }
  g_object_unref(cancel);
  if (timed_out)
    return nullptr;
  GDBusConnection* bus = mine->bus;
  mine->bus = nullptr;
  return bus;
}

// The object path under which an application exports its interfaces.
std::string ObjectPath() {
  std::string path = "/";
  for (const char* c = kApplicationId; *c != '\0'; ++c)
    path += *c == '.' ? '/' : *c == '-' ? '_' : *c;
  return path;
}

// Whether the application's name has an owner; none when the bus does not
// answer within the wait.
std::optional<bool> NameHasOwner(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kApplicationId), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kBusWaitMilliseconds, nullptr, nullptr);
  if (reply == nullptr)
    return std::nullopt;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// Whether the owner of the application's name answers, within the wait, as
// an instance of this program would: by describing the application
// interface at the application's path. Asked before the registration, which
// would wait on the owner without a bound.
bool OwnerIsAnInstance(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kApplicationId, ObjectPath().c_str(), "org.freedesktop.DBus.Introspectable",
      "Introspect", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kBusWaitMilliseconds, nullptr, nullptr);
  if (reply == nullptr)
    return false;
  const gchar* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  const bool answers =
      std::string(xml).find("\"org.freedesktop.Application\"") != std::string::npos;
  g_variant_unref(reply);
  return answers;
}

void PresentWindow(GApplication*, gpointer window) {
  gtk_window_present(GTK_WINDOW(window));
}

// The bus of this program's registered application; null when it is not the
// session's instance.
GDBusConnection* InstanceBus() {
  GApplication* application = g_application_get_default();
  if (application == nullptr || !g_application_get_is_registered(application) ||
      g_application_get_is_remote(application))
    return nullptr;
  return g_application_get_dbus_connection(application);
}

void CallBus(GDBusConnection* bus, const char* method, GVariant* arguments) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE("(u)"),
                                  G_DBUS_CALL_FLAGS_NONE, kBusWaitMilliseconds, nullptr, nullptr);
  if (reply != nullptr)
    g_variant_unref(reply);
}

}  // namespace

// Failing both, GLib would start a bus of its own for the display (X11
// autolaunch); the program runs alone instead, as it always has without a
// session bus.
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

SessionInstance::SessionInstance() {
  NameProcessAfterApplicationId();
  if (!SessionHasBus())
    return;
  // Connected here first, within the wait: the registration then finds the
  // connection made and does not wait on the bus by itself.
  bool timed_out = false;
  GDBusConnection* bus = SessionBusWithinWait(timed_out);
  if (bus == nullptr) {
    if (timed_out)
      SayRunningAlone("the session bus did not answer within 2 s");
    return;
  }
  const std::optional<bool> owned = NameHasOwner(bus);
  if (!owned || (*owned && !OwnerIsAnInstance(bus))) {
    g_object_unref(bus);
    SayRunningAlone(!owned ? "the session bus did not answer within 2 s"
                           : "the application's name on the session bus is held by a process "
                             "that does not answer as this program would");
    return;
  }
  g_object_unref(bus);
  application_ = gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    // A bus that refuses the registration counts as none.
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

void GiveUpApplicationName() {
  // Answered before the new program asks who holds the name.
  if (GDBusConnection* bus = InstanceBus())
    CallBus(bus, "ReleaseName", g_variant_new("(s)", kApplicationId));
}

void TakeBackApplicationName() {
  constexpr guint32 kDoNotQueue = 4;
  if (GDBusConnection* bus = InstanceBus())
    CallBus(bus, "RequestName", g_variant_new("(su)", kApplicationId, kDoNotQueue));
}

}  // namespace bz
