// Unpacking a zip archive of the data folder into the data folder.
#pragma once

#include <string_view>

#include "common/result.h"
#include "common/window/stop_flag.h"
#include "fileops/unzip/unzip_schedule.h"

namespace bz {

// Unpacks the archive at `data_folder` + `archive_name` (plain concatenation)
// into `data_folder`, entry by entry in central-directory order. The first
// failing entry ends the extraction; what was written before it stays. No
// entry is written, and nothing is removed, outside the data folder or
// through a symbolic link below it. Once `stop` (may be null) is set, the
// extraction ends between two pieces of an entry as a failure would.
ErrorOr<void> DoUnzip(std::string_view data_folder,
                      std::string_view archive_name,
                      const StopFlag* stop = nullptr);

// DoUnzip with `threads` inflating entries (see unzip_threads.h); what it
// leaves on disk and returns is the same for any number, under any fault.
// A test may hold its threads at the points of `schedule`.
ErrorOr<void> DoUnzip(std::string_view data_folder,
                      std::string_view archive_name,
                      unsigned threads,
                      const StopFlag* stop = nullptr,
                      UnzipSchedule* schedule = nullptr);

}  // namespace bz
