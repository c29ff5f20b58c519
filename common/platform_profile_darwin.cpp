/*
 * Gives a macOS build its profile, a constant without start-up cost.
 */
#include "common/platform_profile.h"

namespace bz {

const PlatformProfile& CurrentProfile() {
  return kDarwinProfile;
}

}  // namespace bz
