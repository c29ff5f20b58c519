#include "app/start_up.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/process/session_instance.h"

int main() {
  // A second start in the same session shows the running window and ends.
  bz::SessionInstance instance;
  if (instance.HandedOver())
    return 0;
  return bz::StartUp(bz::CreateGtkWindow, bz::CurrentProfile());
}
