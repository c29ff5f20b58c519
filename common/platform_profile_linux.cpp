/*
 * Gives a Linux build its profile, a constant without start-up cost.
 */
#include "common/platform_profile.h"

namespace bz {

const PlatformProfile& CurrentProfile() {
  return kLinuxProfile;
}

}  // namespace bz
