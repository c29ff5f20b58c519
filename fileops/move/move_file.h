// Moving a file, a folder or a link into a destination folder anywhere on the
// disk, where it replaces whatever stood under its name, whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace bz {

// The last element of `source` by its text alone: closing "/" characters are
// dropped and the part after the last "/" is taken; "" gives ".", "///" gives "/".
std::string_view SourceBaseName(std::string_view source);

// A look inside a move for tests and benchmarks; the program passes none.
struct MoveObserver {
  // Runs once the source stands at the target, before the old entry is
  // removed. A failure it returns ends the move right there, as a crash would.
  std::function<ErrorOr<void>()> after_swap;
};

// Moves `source` (used as it comes; relative to the working folder) into the
// folder `destination`, whose leading "~" stands for `home` as it is, with no
// separator added. Missing folders on the way to the destination are created
// with 0700 (less the umask), even when the move is then refused. The move is
// one rename within a volume; the entry it replaces is removed afterwards. On
// failure the source and the old entry are where they were.
ErrorOr<void> MoveFileWithHome(const ErrorOr<std::string>& home,
                               std::string_view source,
                               std::string_view destination,
                               const MoveObserver* observer = nullptr);

// MoveFileWithHome the home directory of the process's user.
ErrorOr<void> DoMoveFile(std::string_view source, std::string_view destination);

}  // namespace bz
