/*
 * Chooses between the window's own folder chooser and the profile's command; a start folder is
 * worked out for the window's own only.
 */
#include "desktop/choose_folder.h"

#include <fcntl.h>

#include <sys/stat.h>

#include "common/syscall.h"
#include "common/user_database.h"
#include "desktop/prompt_for_folder.h"

namespace bz {

namespace {

bool IsFolder(std::string_view path) {
  // A relative path would depend on the process's working directory, so it is refused even when it
  // names a folder.
  if (path.empty() || path.front() != '/')
    return false;
  // Links are followed, so a link to a folder counts as one; a missing path gives an error here.
  auto status = sys::StatAt(AT_FDCWD, path, sys::Follow::kYes);
  return !status.is_error() && S_ISDIR(status->st_mode);
}

}  // namespace

std::string ChooserStartFolder(std::string_view last_chosen) {
  if (IsFolder(last_chosen))
    return std::string(last_chosen);
  const ErrorOr<std::string>& home = HomeDirectory();
  if (!home.is_error() && IsFolder(home.value()))
    return home.value();
  return {};
}

ErrorOr<std::string> ChooseFolder(Window& window,
                                  const PlatformProfile& profile,
                                  std::string_view last_chosen) {
  if (window.HasFolderChooser())
    return window.ChooseFolder(kChooserTitle, ChooserStartFolder(last_chosen));
  return PromptForFolderByCommand(profile, window.X11Id(), &window.stop_flag());
}

}  // namespace bz
