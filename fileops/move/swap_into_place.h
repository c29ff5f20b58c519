// Putting an entry in the place of another by rename alone, so that no failure
// and no crash at any moment loses both: the old entry is moved out of the way,
// never overwritten, and removing it is left to the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace bz {

// Where the entry that stood at the target stands once the new one is in place.
struct Displaced {
  int dir_fd = -1;  // one of the two folders handed in, not owned
  std::string name;
};

// Moves `source_name` in the folder `source_dir` to `target_name` in
// `target_dir`. What stood at the target (a file, a link, a whole folder) comes
// back as Displaced; nullopt when nothing stood there. On failure both entries
// are where they were. Across volumes this fails with EXDEV; nothing is copied.
ErrorOr<std::optional<Displaced>> SwapIntoPlace(int source_dir,
                                                std::string_view source_name,
                                                int target_dir,
                                                std::string_view target_name);

// The same for file systems that cannot swap two entries in one step: the old
// entry is set aside under a unique name in `target_dir`, the source renamed
// to the target, and the old entry put back when that fails.
ErrorOr<std::optional<Displaced>> SwapIntoPlaceBySettingAside(int source_dir,
                                                              std::string_view source_name,
                                                              int target_dir,
                                                              std::string_view target_name);

// Moves `name` in `from_dir` to a hidden name of its own in `to_dir`, the
// kind of name the fallback above sets an old entry aside under, never
// replacing anything there; gives that name. Both folders must be on one volume.
ErrorOr<std::string> SetAside(int from_dir, std::string_view name, int to_dir);

}  // namespace bz
