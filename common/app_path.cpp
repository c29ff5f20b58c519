/*
 * Joins home and suffix, then reads the folder's status; a failed read still returns the path.
 */
#include "common/app_path.h"

#include <fcntl.h>

#include "common/process_values.h"
#include "common/syscall.h"
#include "common/user_database.h"

namespace bz {

AppPath AppPathFor(const ErrorOr<std::string>& home, std::string_view app_path) {
  if (home.is_error())
    return {std::string(), home.error()};
  AppPath result;
  // No separator is added or removed: a home ending in "/" gives "//".
  result.path = home.value();
  result.path.append(app_path);
  auto status = sys::StatAt(AT_FDCWD, result.path, sys::Follow::kYes);
  if (status.is_error())
    result.error = status.error();
  return result;
}

AppPath DoGetAppPath() {
  // An override takes the home's place with an empty suffix, so it is the whole path and
  // HomeDirectory is not called.
  if (!dataFolderOverride.empty())
    return AppPathFor(dataFolderOverride, "");
  return AppPathFor(HomeDirectory(), appPath);
}

}  // namespace bz
