/*
 * Takes the program from a platform profile and a start page to a running event loop, and returns
 * its exit status. StartUp fills the process-wide values first, then makes the window, settles the
 * data folder and runs the loop. The shorter overload does the same with the page fixed at build
 * time.
 */
#include "app/start_up.h"

#include <unistd.h>

#include <string>

#include "app/handle_rpc.h"
#include "bridge/sys_api.h"
#include "common/app_path.h"
#include "common/local_time_zone.h"
#include "common/make_folders.h"
#include "common/process_values.h"
#include "common/syscall.h"

namespace bz {

namespace {

constexpr std::string_view urlToLoad = BRENIKZARP_START_URL;
constexpr bool debug = false;

constexpr std::string_view kTitle = "Brenik Zarp";
constexpr std::string_view kCreateFailedAlert =
    "alert(\"Unable to create application support directory, aborting.\")";

// Exits the window when start-up returns, whichever way it returns.
class ExitOnReturn {
 public:
  explicit ExitOnReturn(Window& window) : window_(window) {}
  ExitOnReturn(const ExitOnReturn&) = delete;
  ExitOnReturn& operator=(const ExitOnReturn&) = delete;
  ~ExitOnReturn() { window_.Exit(); }

 private:
  Window& window_;
};

}  // namespace

StartPage ReleaseStartPage() {
  return StartPage{std::string(urlToLoad), debug, {}};
}

int StartUp(WindowFactory create_window, const PlatformProfile& profile) {
  return StartUp(create_window, profile, ReleaseStartPage());
}

int StartUp(WindowFactory create_window, const PlatformProfile& profile, const StartPage& page) {
  PinLocalTimeZone();
  api = StartValues(profile.operative_system);
  appPath = profile.app_path;
  openCmd = profile.open_cmd;
  platformProfile = profile;
  dataFolderOverride = page.data_folder;

  WindowSettings settings;
  settings.url = page.url;
  settings.width = 800;
  settings.height = 600;
  settings.resizable = false;
  settings.debug = page.debug;
  settings.handler = handleRPC;
  std::unique_ptr<Window> window = create_window(settings);
  // `window` keeps the ownership; `w` is a plain pointer to the same object and is valid only
  // until this function returns.
  w = window.get();

  w->SetTitle(kTitle);

  AppPath data_folder = DoGetAppPath();
  // Only a missing folder is created here; after another error start-up goes on with the path it
  // was given.
  if (data_folder.error && data_folder.error->code() == ENOENT) {
    if (MakeFolders(data_folder.path, 0755).is_error()) {
      w->EvalAndWait(std::string(kCreateFailedAlert));
      (void)sys::WriteAll(STDERR_FILENO, "can't create " + data_folder.path + "\n");
      return 1;
    }
  }
  api.DataPath = data_folder.path;

  // Declared after `window`, so it is destroyed first and Exit() still finds the window alive.
  ExitOnReturn exit_on_return(*w);
  w->Run();
  return 0;
}

}  // namespace bz
