// Reaching names beneath a folder without following any symbolic link that
// lies below it, and without leaving it. The folder's own path may hold links
// (a home under a linked folder); only what lies beneath it is resolved this way.
// A name that would pass through a link fails with ELOOP; one that climbs out
// of the folder fails with EXDEV.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace bz {

enum class MissingFolders { Fail, Create };

// Opens `folder` (following links in its own path) as the root for the calls below.
ErrorOr<UniqueFd> OpenRootFolder(std::string_view folder);

// Opens `relative` beneath `root_fd` with open(2) `flags` and `mode`. The path is
// taken as the kernel would take it (".." steps back up), but no element,
// the last included, may be a symbolic link.
ErrorOr<UniqueFd> OpenBeneath(int root_fd, std::string_view relative, int flags, mode_t mode = 0);

struct ParentAndLeaf {
  UniqueFd parent;   // the folder that holds `leaf`, opened O_PATH
  std::string leaf;  // the last element, to be used with the *at calls
};

// For a cleaned relative path without ".." ("a/b/c"): opens the folder that
// holds its last element. With MissingFolders::Create, missing folders on the
// way are made with `mode` (less the umask).
ErrorOr<ParentAndLeaf> OpenParentBeneath(int root_fd,
                                         std::string_view relative,
                                         MissingFolders missing,
                                         mode_t mode = 0777);

}  // namespace bz
