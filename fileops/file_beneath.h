// Whole-file reads and writes of a name beneath a folder (the data folder).
// The name is cleaned lexically first and must land inside the folder; it is
// then resolved beneath the folder, following symbolic links only while they
// stay inside it, so a link that an archive left behind cannot carry a write
// or a read elsewhere. A name or a link that leads out fails with EXDEV.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace bz {

// Opens the regular file `name` for writing: creates it with 0644 (less the
// umask) or empties it, keeping its mode. `folder` is not created: a missing
// one fails with ENOENT.
ErrorOr<UniqueFd> CreateFileBeneath(std::string_view folder, std::string_view name);

// CreateFileBeneath, then every byte of `bytes` written; a short write or a
// failed close fails.
ErrorOr<void> WriteFileBeneath(std::string_view folder,
                               std::string_view name,
                               std::string_view bytes);

// The bytes of the regular file `name`. A missing folder, file or folder on
// the way fails with ENOENT; a folder with EISDIR; any other kind of file
// (a pipe, a device) with EINVAL, so a read never blocks or runs on forever.
ErrorOr<std::string> ReadFileBeneath(std::string_view folder, std::string_view name);

}  // namespace bz
