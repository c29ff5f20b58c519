// The user database: the home directory of the process's real user. The first
// lookup's outcome, a failure included, serves the whole process.
#pragma once

#include <string>

#include "common/result.h"

namespace bz {

// The home directory recorded for the real user ID, looked up once per process.
const ErrorOr<std::string>& HomeDirectory();

// Looks the record up anew; HomeDirectory keeps the first outcome of this.
ErrorOr<std::string> LookUpHomeDirectory();

}  // namespace bz
