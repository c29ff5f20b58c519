// Unpacking a zip archive as it is into a folder the caller made, such as
// an installer's staging folder: every entry at its own path below it, with
// the modes and links that DoUnzip makes, and none of the data folder's
// rules ("demo/", "_at_", the archive's own folder, the log lines).
#pragma once

#include <string_view>

#include "common/result.h"
#include "common/window/stop_flag.h"
#include "fileops/unzip/copy_content.h"
#include "fileops/unzip/extraction.h"
#include "fileops/unzip/unzip_schedule.h"

namespace bz {

struct UnpackOptions {
  // The threads inflating entries, the calling thread included; 0 takes
  // UnzipThreads(). The outcome is the same for any number.
  unsigned threads = 0;
  // Once set, the extraction ends between two pieces of an entry.
  const StopFlag* stop = nullptr;
  // Called on the calling thread after each entry, between the pieces it
  // writes, and every few tens of milliseconds while it waits for a worker:
  // keep it cheap, and throttle what it passes on. On success the last call
  // gives every entry and every byte done.
  UnpackProgressReport progress;
  // The worker threads run below ordinary priority, so that a window beside
  // them keeps answering; the calling thread keeps its own priority.
  WorkerPriority workers = WorkerPriority::kBackground;
  // For tests: points at which the threads can be held.
  UnzipSchedule* schedule = nullptr;
  // For an archive being downloaded into its file in order, with its end
  // (central directory included) written first: entries are unpacked as
  // their bytes arrive. Empty for a whole archive.
  ArchiveArrival arrived;
};

// Unpacks the archive at `archive_path` (any path) into the folder
// `destination`, which must exist; what was there before may be replaced
// entry by entry. Nothing is written outside it or through a link below it,
// and a link entry whose destination would lead out of it (absolute, or
// climbing above it, or climbing after a link) is refused.
//
// The first failing entry ends the extraction; what was written before it
// stays, and all of it can be removed by the caller. The error:
// - for an entry a system call failed on: that call and its errno, with the
//   entry's name as the path ("open share/a.txt: Permission denied");
// - for a damaged entry, a name leading out or a link leading out: code 0
//   and a text that begins with the entry's name ("share/a.txt: zip:
//   checksum error");
// - once `stop` is set: ECANCELED (Stopped() is true for it);
// - for the archive itself or the destination: the path given.
ErrorOr<void> UnpackArchive(std::string_view archive_path,
                            std::string_view destination,
                            const UnpackOptions& options = {});

// The same for the archive open at `archive_fd`, which stays the caller's;
// it is read with positioned reads, so its offset does not move.
ErrorOr<void> UnpackArchive(int archive_fd,
                            std::string_view destination,
                            const UnpackOptions& options = {});

}  // namespace bz
