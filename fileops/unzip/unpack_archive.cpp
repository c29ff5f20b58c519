/*
 * Both overloads reduce their argument to an open ArchiveFile plus a name for error messages, and
 * UnpackFile joins these with the caller's options in a single Extract call.
 */
#include "fileops/unzip/unpack_archive.h"

#include <fcntl.h>

#include <sys/stat.h>

#include <string>
#include <utility>

#include "common/syscall.h"
#include "fileops/unzip/archive_source.h"
#include "fileops/unzip/unzip_threads.h"

namespace bz {

namespace {

ErrorOr<void> UnpackFile(const ArchiveFile& file,
                         const std::string& archive_path,
                         std::string_view destination,
                         const UnpackOptions& options) {
  // The destination is opened before the archive is read, so that a missing
  // one is told as such rather than as the first entry's failure.
  auto root = sys::OpenAt(AT_FDCWD, std::string(destination), O_PATH | O_DIRECTORY);
  // The O_PATH descriptor serves only as this check and needs no read permission on the folder;
  // Extract is handed the path again.
  if (root.is_error())
    return Error::FromSyscall("open", root.error().code(), destination);
  ExtractionOptions extraction;
  extraction.layout = Layout::kAsIs;
  extraction.threads = options.threads == 0 ? UnzipThreads() : options.threads;
  extraction.stop = options.stop;
  extraction.progress = options.progress;
  extraction.workers = options.workers;
  extraction.schedule = options.schedule;
  extraction.arrived = options.arrived;
  return Extract(file, archive_path, destination, extraction);
}

}  // namespace

ErrorOr<void> UnpackArchive(std::string_view archive_path,
                            std::string_view destination,
                            const UnpackOptions& options) {
  const std::string path(archive_path);
  auto file = TRY(OpenArchiveFile(path));
  return UnpackFile(file, path, destination, options);
}

ErrorOr<void> UnpackArchive(int archive_fd,
                            std::string_view destination,
                            const UnpackOptions& options) {
  // A descriptor brings no path, so errors carry this word instead, as in "archive: not a regular
  // file".
  const std::string name = "archive";
  // ArchiveFile owns its descriptor and closes it when done, so it gets a duplicate and the
  // caller's stays open.
  auto fd = sys::Duplicate(archive_fd);
  if (fd.is_error())
    return Error::FromSyscall("dup", fd.error().code(), name);
  auto st = sys::Fstat(fd->get());
  if (st.is_error())
    return Error::FromSyscall("fstat", st.error().code(), name);
  // Only a regular file has an st_size that gives its length and can be read at offsets; a pipe
  // has neither.
  if (!S_ISREG(st->st_mode))
    return Error::FromText(name + ": not a regular file");
  ArchiveFile file{fd.release_value(), static_cast<std::uint64_t>(st->st_size)};
  return UnpackFile(file, name, destination, options);
}

}  // namespace bz
