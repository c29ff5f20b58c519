// An archive downloaded so that it can be unpacked while it arrives: where
// the server answers range requests, the archive's end (its central
// directory) is fetched first and written at its place in a file of the
// archive's whole size, then the archive is fetched from its start, in
// order, into the same file, hashed as it arrives. Whatever does not fit
// (no ranges, a size or validator that changes between the requests, a
// redirect, a drop) is told as a fall-back: the caller then downloads the
// archive the ordinary way.
//
// Threads: the requests run on a thread of its own, with a session of its
// own; every public call may come from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/result.h"
#include "common/unique_fd.h"
#include "downloads/download_cookies.h"
#include "downloads/download_outcome.h"

namespace bz {

struct StreamedRequest {
  std::string url;
  // The folder the archive's file is made in, and its name there.
  int folder = -1;
  std::string name;
  std::optional<std::uint64_t> size;
  std::shared_ptr<DownloadCookies> cookies;
  // Bytes arrived in order, and the archive's size; on the download's thread.
  std::function<void(std::uint64_t received, std::uint64_t total)> progress;
};

class StreamedDownload {
 public:
  struct FallBack {};
  // The archive's end is in its file; the rest is arriving.
  struct Streaming {
    UniqueFd archive;
  };
  using Begun = std::variant<Streaming, FallBack, DownloadFailure>;
  using Ended = std::variant<DownloadDone, FallBack, DownloadFailure>;

  explicit StreamedDownload(StreamedRequest request);
  // Cancels what runs, waits for the thread and removes the archive's file.
  ~StreamedDownload();
  StreamedDownload(const StreamedDownload&) = delete;
  StreamedDownload& operator=(const StreamedDownload&) = delete;

  // Waits until the archive's end is written, or it is known that it will
  // not be.
  Begun WaitBegun();
  // Waits until the archive's first `end` bytes are there (the end written
  // first counts); false once they will not be.
  bool Arrived(std::uint64_t end);
  // Whether every byte has arrived.
  bool Whole();
  // Waits for the end of the download.
  Ended WaitEnded();
  // Ends it as a failure (kAbort) at once. Any thread.
  void Cancel();

 private:
  class Fetch;
  std::unique_ptr<Fetch> fetch_;
};

}  // namespace bz
