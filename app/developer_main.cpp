// The developer program: the release program on a start page named on the
// command line, with the web inspector on. The address is read and checked
// here, before the window exists; nothing else differs from the release.
#include <unistd.h>

#include <string>

#include "app/developer_address.h"
#include "app/start_up.h"
#include "common/syscall.h"
#include "platform/gtk/gtk_window.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)bz::sys::WriteAll(
        STDERR_FILENO,
        "usage: brenikzarp-dev http://127.0.0.1:PORT/brenikzarp/index.html\n"
        "       (an https address, or http on 127.0.0.1, localhost or [::1])\n");
    return 2;
  }
  bz::ErrorOr<std::string> address = bz::CheckDeveloperAddress(argv[1]);
  if (address.is_error()) {
    (void)bz::sys::WriteAll(STDERR_FILENO, "brenikzarp-dev: " + address.error().Text() + "\n");
    return 2;
  }
  return bz::StartUp(bz::CreateGtkWindow, bz::CurrentProfile(),
                     bz::StartPage{.url = address.release_value(), .debug = true});
}
