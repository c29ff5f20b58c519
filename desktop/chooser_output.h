// What a folder chooser prints, turned into the chosen folder's path by the
// platform profile's rule.
#pragma once

#include <string>
#include <string_view>

#include "common/platform_profile.h"
#include "common/result.h"

namespace bz {

// The absolute path, without a closing "/" unless it is "/" alone, that the
// chooser's `output` names; an error when it names none (a failed choice).
//   VolumeColonPath: "Disk:Users:me:\n" gives "/Users/me", "Disk:" gives "/".
//   AbsolutePath: "/home/me/x/\n" gives "/home/me/x"; empty or relative fails.
ErrorOr<std::string> ChooserOutputToPath(ChooserOutput rule, std::string_view output);

}  // namespace bz
