// Removing a file or a whole folder of the data folder for the page, with a
// count of what went for a progress bar.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "common/result.h"
#include "common/window/stop_flag.h"

namespace bz {

// Removes `name` in the folder `dir_fd`: a link itself, a folder with all it
// holds; links inside are removed, never followed. `removed` hears the
// entries gone so far, after each one. Ends early, failing with ECANCELED,
// once `stop` (may be null) is set.
ErrorOr<void> RemoveEntryAt(int dir_fd,
                            std::string_view name,
                            const std::function<void(std::uint64_t removed)>& removed,
                            const StopFlag* stop);

// Resolves `name` beneath `data_folder` as the page's writes do (links on the
// way followed while they stay inside; the last element itself is not) and
// removes it as RemoveEntryAt does. The data folder itself, or a name that
// leads out of it, fails with EXDEV.
ErrorOr<void> RemoveInDataFolder(std::string_view data_folder,
                                 std::string_view name,
                                 const std::function<void(std::uint64_t removed)>& removed,
                                 const StopFlag* stop);

}  // namespace bz
