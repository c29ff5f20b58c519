// The developer program: the release program on a start page named on the
// command line, with the web inspector on, and optionally a data folder of
// its own for trial runs. The arguments are read and checked here, before the
// window exists; nothing else differs from the release.
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "app/developer_address.h"
#include "app/start_up.h"
#include "common/path.h"
#include "common/syscall.h"
#include "platform/gtk/gtk_window.h"

namespace {

constexpr std::string_view kUsage =
    "usage: brenikzarp-dev [--data-folder DIR] ADDRESS\n"
    "       brenikzarp-dev --help\n"
    "\n"
    "Opens the program's window on the start page at ADDRESS, an https address or an http\n"
    "address on 127.0.0.1, localhost or [::1], for example\n"
    "http://127.0.0.1:5173/brenikzarp/index.html, with the web inspector on.\n"
    "\n"
    "  --data-folder DIR  use DIR as the data folder (made when missing) instead of the\n"
    "                     one in your home, so that trial runs leave it alone\n"
    "  --help             print this and end\n";

int Refuse(std::string_view why) {
  (void)bz::sys::WriteAll(STDERR_FILENO, "brenikzarp-dev: " + std::string(why) + "\n");
  (void)bz::sys::WriteAll(STDERR_FILENO, kUsage);
  return 2;
}

// DIR as the data folder path: absolute, cleaned, with its closing "/".
bz::ErrorOr<std::string> DataFolder(std::string_view dir) {
  std::string path(dir);
  if (path.front() != '/') {
    auto cwd = TRY(bz::sys::GetCwd());
    path = cwd + "/" + path;
  }
  path = bz::CleanPath(path);
  if (path != "/")
    path.push_back('/');
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address;
  std::string data_folder;
  bool have_address = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--help" || arg == "-h") {
      (void)bz::sys::WriteAll(STDOUT_FILENO, kUsage);
      return 0;
    }
    if (arg == "--data-folder" || arg.starts_with("--data-folder=")) {
      std::string_view dir;
      if (arg == "--data-folder") {
        if (k + 1 == argc)
          return Refuse("--data-folder needs a folder");
        dir = argv[++k];
      } else {
        dir = arg.substr(arg.find('=') + 1);
      }
      if (dir.empty())
        return Refuse("--data-folder needs a folder");
      auto folder = DataFolder(dir);
      if (folder.is_error())
        return Refuse("--data-folder: " + folder.error().Text());
      data_folder = folder.release_value();
      continue;
    }
    if (arg.starts_with("-"))
      return Refuse("unknown option " + std::string(arg));
    if (have_address)
      return Refuse("one start address only");
    auto checked = bz::CheckDeveloperAddress(arg);
    if (checked.is_error())
      return Refuse(checked.error().Text());
    address = checked.release_value();
    have_address = true;
  }
  if (!have_address)
    return Refuse("no start address");
  return bz::StartUp(
      bz::CreateGtkWindow, bz::CurrentProfile(),
      bz::StartPage{.url = address, .debug = true, .data_folder = std::move(data_folder)});
}
