#include "common/local_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace bz {

namespace {

// Set once, before any other thread exists, and only read after.
bool pinned_here = false;

}  // namespace

void PinLocalTimeZone() {
  // With TZ unset the C library looks at /etc/localtime again on every
  // mktime, and the zip library converts each entry's time with it: one
  // file-system look-up per entry. Naming the same file in TZ gives the zone
  // the process would use anyway, read once.
  if (std::getenv("TZ") == nullptr) {
    ::setenv("TZ", ":/etc/localtime", 0);
    pinned_here = true;
  }
  ::tzset();
}

bool TimeZonePinnedHere() {
  return pinned_here;
}

}  // namespace bz
