// The one engine behind every way of unpacking a zip archive: the ordered
// steps of each entry, the threads inflating ahead, and what differs between
// the data folder's rules and an archive unpacked as it is.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/window/stop_flag.h"
#include "fileops/unzip/archive_source.h"
#include "fileops/unzip/unzip_schedule.h"

namespace bz {

// Where entries land and what a caller hears of them.
enum class Layout {
  // Below the archive's name without its extension, with every "demo/"
  // taken out, a name holding "_at_" at the top of the folder instead, a
  // log line per entry and the failure texts the data folder's callers know.
  kDataFolderRules,
  // Every entry at its own path below the destination; no link may lead
  // out of it; each failure names its entry.
  kAsIs,
};

// How far an extraction has come. Bytes are the entries' content as the
// archive records it; `bytes_done` counts what has been written of it.
struct UnpackProgress {
  std::uint64_t entries_done = 0;
  std::uint64_t entries_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
};

using UnpackProgressReport = std::function<void(const UnpackProgress&)>;

// Whether an extraction's worker threads yield to the rest of the program.
enum class WorkerPriority { kOrdinary, kBackground };

// Waits until the first `end` bytes of an archive that is still being
// written, in file order, are there; false once they never will be.
using ArchiveArrival = std::function<bool(std::uint64_t end)>;

struct ExtractionOptions {
  Layout layout = Layout::kDataFolderRules;
  // The archive's name in the data folder, for the data folder's rules.
  std::string_view archive_name;
  // The threads inflating entries, the calling thread included.
  unsigned threads = 1;
  const StopFlag* stop = nullptr;
  // Called on the calling thread only; may be empty.
  UnpackProgressReport progress;
  WorkerPriority workers = WorkerPriority::kBackground;
  UnzipSchedule* schedule = nullptr;
  // For an archive still arriving: asked before an entry, or one of the
  // entries the threads read ahead of it, is read. Its end, central
  // directory included, is there already. Empty for a whole archive.
  ArchiveArrival arrived;
};

// Unpacks the archive `file` into `destination`; `archive_path` names the
// archive in the errors about the archive itself.
ErrorOr<void> Extract(const ArchiveFile& file,
                      const std::string& archive_path,
                      std::string_view destination,
                      const ExtractionOptions& options);

// The count of content bytes written so far, added to by every thread.
using ByteCount = std::atomic<std::uint64_t>;

}  // namespace bz
