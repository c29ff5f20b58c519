// The data folder: the home directory followed directly by `appPath`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace bz {

struct AppPath {
  std::string path;            // empty only when there is no user record
  std::optional<Error> error;  // ENOENT when the folder does not exist
};

// The data folder path with what a status read of it (links followed) reports.
AppPath DoGetAppPath();

// DoGetAppPath for a given outcome of the user lookup and a given suffix.
AppPath AppPathFor(const ErrorOr<std::string>& home, std::string_view app_path);

}  // namespace bz
