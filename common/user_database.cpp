#include "common/user_database.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace bz {

ErrorOr<std::string> LookUpHomeDirectory() {
  const uid_t uid = ::getuid();
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  for (;;) {
    passwd record{};
    passwd* found = nullptr;
    int result = ::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found);
    if (result == ERANGE && buffer.size() < (1u << 24)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // Some NSS modules report a missing record as ENOENT; either way the
    // failure is the lookup's, never a status of the data folder.
    if (result != 0 && result != ENOENT && result != ESRCH)
      return Error::FromText("user: lookup userid " + std::to_string(uid) + ": " +
                             std::strerror(result));
    if (found == nullptr)
      return Error::FromText("user: unknown userid " + std::to_string(uid));
    return std::string(record.pw_dir ? record.pw_dir : "");
  }
}

const ErrorOr<std::string>& HomeDirectory() {
  static const ErrorOr<std::string> home = LookUpHomeDirectory();
  return home;
}

}  // namespace bz
