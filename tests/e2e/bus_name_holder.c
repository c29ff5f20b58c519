/* Holds a name on the session bus and answers nothing else, as a process of
 * the same user might that is not the program: the tests start a window
 * while it runs. Prints "held" once the name is its own. */
#include <gio/gio.h>
#include <stdio.h>

static void OnAcquired(GDBusConnection* bus, const gchar* name, gpointer data) {
  (void)bus;
  (void)name;
  (void)data;
  printf("held\n");
  fflush(stdout);
}

static void OnLost(GDBusConnection* bus, const gchar* name, gpointer data) {
  (void)bus;
  (void)name;
  g_main_loop_quit(data);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bus_name_holder NAME\n");
    return 2;
  }
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, argv[1], G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, NULL,
                 OnAcquired, OnLost, loop, NULL);
  g_main_loop_run(loop);
  return 1;
}
