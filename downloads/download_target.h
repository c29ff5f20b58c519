// Where a download's bytes go while they arrive: a hidden partial file beside
// the file the page named, hashed as it grows. Only a complete file takes
// the name, in one rename that replaces whatever stood there; anything else
// removes the partial file, and the folders the download made, so the page's
// folder never holds half a file under a name it asked for.
//
// The partial file is locked while it is written, so that partial files a
// program that ended left behind can be told apart from those of a program
// that runs, and removed.
#pragma once

#include <cstdint>
#include <memory>
#include <nettle/sha2.h>
#include <string>
#include <string_view>
#include <vector>

#include "common/beneath.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "downloads/sha256_pipe.h"

namespace bz {

class DownloadTarget {
 public:
  // Resolves `name` beneath `folder` as the page's file writes do (cleaned,
  // links followed while they stay beneath it, a way out fails with EXDEV),
  // makes the missing folders on the way, removes the partial files nobody
  // writes any more in the folder that will hold the file, and creates and
  // locks the partial file.
  static ErrorOr<std::unique_ptr<DownloadTarget>> Open(std::string_view folder,
                                                       std::string_view name);

  // Removes the partial files that no running download holds, in `folder`
  // and the folders beneath it; links are not followed.
  static void RemoveLeftPartials(std::string_view folder);

  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;
  // Removes the partial file and the folders Open made, unless the file
  // took its name.
  ~DownloadTarget();

  // Writes and hashes `bytes` at the end; every byte is written or it fails.
  ErrorOr<void> Append(std::string_view bytes);
  // Empties the partial file and the hash, for a download that starts over.
  ErrorOr<void> Restart();
  std::uint64_t size() const { return size_; }
  // The SHA-256 of what was appended, in lower-case hexadecimal.
  std::string Sha256();
  // Gives the file its name, replacing what stands there. The file's bytes
  // reach the disk before the name does, and the name before this returns,
  // so that a power loss leaves the old file or the whole new one.
  ErrorOr<void> Commit();

  // The partial file's name in the target's folder, for tests.
  const std::string& partial_name() const { return partial_; }

 private:
  DownloadTarget(ParentAndLeaf parent, std::string partial, UniqueFd file);

  UniqueFd parent_;
  std::string leaf_;
  std::vector<MadeFolder> made_;
  std::string partial_;
  UniqueFd file_;
  Sha256Pipe checksum_;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

}  // namespace bz
