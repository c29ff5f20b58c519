// Reading an archive file for libzip through one descriptor: positioned reads
// and a small window that serves the many short reads of local headers and
// small entries, so that an entry costs no seek and rarely a read of its own.
#pragma once

#include <zip.h>

#include <memory>
#include <string>

#include "common/result.h"

namespace bz {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Opens the zip archive at `path` read-only. Anything but a regular file that
// holds a zip archive (an empty file included) fails.
ErrorOr<Archive> OpenArchive(const std::string& path);

}  // namespace bz
