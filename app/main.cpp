#include "app/start_up.h"
#include "platform/gtk/gtk_window.h"

int main() {
  return bz::StartUp(bz::CreateGtkWindow, bz::CurrentProfile());
}
