#include "platform/gtk/values/page_extension_folder.h"

#include <fcntl.h>

#include <sys/stat.h>

#include "common/syscall.h"

namespace bz {

PageExtensionPlace FindPageExtension() {
  std::string folder = BRENIKZARP_PAGE_EXTENSION_DIR;
  if (!folder.starts_with('/')) {
    ErrorOr<std::string> program = sys::ReadLinkAt(AT_FDCWD, "/proc/self/exe");
    if (program.is_error())
      return {};
    folder = program->substr(0, program->rfind('/') + 1) + folder;
  }
  ErrorOr<struct stat> status =
      sys::StatAt(AT_FDCWD, folder + "/" + BRENIKZARP_PAGE_EXTENSION_FILE, sys::Follow::kYes);
  const bool present = !status.is_error() && S_ISREG(status->st_mode);
  return {std::move(folder), present};
}

}  // namespace bz
