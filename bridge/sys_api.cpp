/*
 * Defines `api` and builds start values as a separate record, leaving `api` untouched.
 */
#include "bridge/sys_api.h"

namespace bz {

SysAPI api;

SysAPI StartValues(std::string_view operative_system) {
  SysAPI values;
  values.Version = 8;
  values.OperativeSystem = operative_system;
  return values;
}

}  // namespace bz
