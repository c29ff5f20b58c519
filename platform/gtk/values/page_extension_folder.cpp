/*
 * Turns the extension folder set at build time into an absolute path and gives it only if a
 * directory is there.
 */
#include "platform/gtk/values/page_extension_folder.h"

#include <fcntl.h>

#include <sys/stat.h>

#include "common/syscall.h"

namespace bz {

std::optional<std::string> PageExtensionFolder() {
  std::string folder = BRENIKZARP_PAGE_EXTENSION_DIR;
  if (!folder.starts_with('/')) {
    ErrorOr<std::string> program = sys::ReadLinkAt(AT_FDCWD, "/proc/self/exe");
    if (program.is_error())
      return std::nullopt;
    // The + 1 keeps the slash: /opt/bz/bin/app with ../ext gives /opt/bz/bin/../ext.
    folder = program->substr(0, program->rfind('/') + 1) + folder;
  }
  ErrorOr<struct stat> status = sys::StatAt(AT_FDCWD, folder, sys::Follow::Yes);
  if (status.is_error() || !S_ISDIR(status->st_mode))
    return std::nullopt;
  return folder;
}

}  // namespace bz
