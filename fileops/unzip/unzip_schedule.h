// Points of an extraction at which a test can hold a thread, to force one
// order of events between the thread that puts entries in place and the
// threads inflating entries ahead of it. The program itself sets none.
#pragma once

#include <cstdint>

namespace bz {

class UnzipSchedule {
 public:
  enum class Point {
    // A worker is about to look for its next entry (the index is 0).
    kWorkerReady,
    // Entry `index` has been inflated ahead, by whichever thread.
    kInflated,
    // The placing thread took entry `index` back from the workers.
    kWithdrawn,
    // The placing thread is about to change the disk for entry `index`.
    kPlacing,
    // The placing thread is about to open entry `index` at its name and write it.
    kWritingInPlace,
    // The placing thread is about to open entry `index` at its name and write
    // the content a thread inflated into memory for it.
    kWritingHeld,
  };

  virtual ~UnzipSchedule() = default;
  // Called on the thread that reaches `point`, which it may hold.
  virtual void At(Point point, std::uint64_t index) = 0;
};

}  // namespace bz
