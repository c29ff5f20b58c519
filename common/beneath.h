// Reaching names beneath a folder without leaving it: no step, a ".." or a
// symbolic link, may lead out. The folder's own path may hold links (a home
// under a linked folder); only what lies beneath it is resolved this way.
// Links below it are refused, or followed while they stay beneath it (see
// Links). A name that would pass through a refused link fails with ELOOP;
// one that climbs out of the folder fails with EXDEV.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace bz {

enum class MissingFolders { kFail, kCreate };

// What resolving a name does with a symbolic link beneath the root folder.
enum class Links {
  // Any link on the way, the last element included, fails with ELOOP: for
  // writers that must never act through a link they did not make.
  kRefuse,
  // A link is followed as the kernel would follow it, as long as it stays
  // beneath the root: an absolute link, or one whose ".." climbs out, fails
  // with EXDEV.
  kFollowInside,
};

// Opens `folder` (following links in its own path) as the root for the calls below.
ErrorOr<UniqueFd> OpenRootFolder(std::string_view folder);

// Opens `relative` beneath `root_fd` with open(2) `flags` and `mode`. The path is
// taken as the kernel would take it (".." steps back up); `links` says what
// becomes of a symbolic link on the way, the last element included.
ErrorOr<UniqueFd> OpenBeneath(int root_fd,
                              std::string_view relative,
                              int flags,
                              mode_t mode = 0,
                              Links links = Links::kRefuse);

// A folder that resolving a name made: `name` in the folder `parent`.
struct MadeFolder {
  UniqueFd parent;  // opened O_PATH
  std::string name;
};

struct ParentAndLeaf {
  UniqueFd parent;   // the folder that holds `leaf`, opened O_PATH
  std::string leaf;  // the last element, to be used with the *at calls
  // The folders on the way that this call made, outermost first, so that a
  // caller whose work fails can take them away again.
  std::vector<MadeFolder> made;
};

// For a cleaned relative path without ".." ("a/b/c"): opens the folder that
// holds its last element, treating links on the way as `links` says. With
// MissingFolders::kCreate, missing folders on the way are made with `mode`
// (less the umask).
ErrorOr<ParentAndLeaf> OpenParentBeneath(int root_fd,
                                         std::string_view relative,
                                         MissingFolders missing,
                                         mode_t mode = 0777,
                                         Links links = Links::kRefuse);

}  // namespace bz
