// Reading an archive file for libzip through one descriptor: positioned reads
// and a small window that serves the many short reads of local headers and
// small entries, so that an entry costs no seek and rarely a read of its own.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "common/unique_fd.h"

namespace bz {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// The archive's file, opened once, so that every reader of one extraction
// reads the same file even if an entry replaces the archive's name.
struct ArchiveFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens the file at `path` read-only; anything but a regular file fails.
ErrorOr<ArchiveFile> OpenArchiveFile(const std::string& path);

// A zip reader over `file`, with a descriptor of its own. A file that holds
// no zip archive (an empty one included) fails; `path` names it in the error.
ErrorOr<Archive> OpenArchive(const ArchiveFile& file, const std::string& path);

}  // namespace bz
