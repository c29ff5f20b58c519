/*
 * Opens an archive file and lets libzip read it through a callback source. OpenArchiveFile
 * supplies the descriptor and size, and OpenArchive wraps a duplicate of that descriptor in a
 * heap-allocated reader. From then on libzip drives the reader by commands that share one position
 * and one error slot. The reader lives until libzip sends the free command, so ownership passes to
 * the source once that is created.
 */
#include "fileops/unzip/archive_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/syscall.h"
#include "common/unique_fd.h"

namespace bz {

namespace {

class ArchiveReader {
 public:
  ArchiveReader(UniqueFd fd, zip_uint64_t size) : fd_(std::move(fd)), size_(size) {
    zip_error_init(&error_);
  }
  ~ArchiveReader() { zip_error_fini(&error_); }

  static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    return static_cast<ArchiveReader*>(state)->Command(data, length, cmd);
  }

 private:
  // Both the window's size and the limit from which a read bypasses it.
  static constexpr std::size_t kWindowSize = 64 * 1024;

  zip_int64_t Command(void* data, zip_uint64_t length, zip_source_cmd_t cmd);
  zip_int64_t Read(std::uint8_t* out, zip_uint64_t length);
  // Reads at `offset` straight into `out`; gives the count, 0 at the end.
  zip_int64_t ReadAt(std::uint8_t* out, std::size_t length, zip_uint64_t offset);

  UniqueFd fd_;
  // Fixed at construction; it ends reads and anchors seeks from the end.
  zip_uint64_t size_;
  zip_uint64_t position_ = 0;
  zip_error_t error_;
  std::vector<std::uint8_t> window_;
  // The window covers file offsets from window_start_ up to, not including, window_start_ +
  // window_size_. Seeking or reopening leaves it in place, so going back inside it costs no read.
  zip_uint64_t window_start_ = 0;
  std::size_t window_size_ = 0;
};

zip_int64_t ArchiveReader::ReadAt(std::uint8_t* out, std::size_t length, zip_uint64_t offset) {
  auto n = sys::ReadAt(fd_.get(), out, length, static_cast<off_t>(offset));
  if (n.is_error()) {
    // Kept for libzip, which asks for it later with ZIP_SOURCE_ERROR.
    zip_error_set(&error_, ZIP_ER_READ, n.error().code());
    return -1;
  }
  return static_cast<zip_int64_t>(*n);
}

zip_int64_t ArchiveReader::Read(std::uint8_t* out, zip_uint64_t length) {
  zip_uint64_t done = 0;
  while (done < length && position_ < size_) {
    zip_uint64_t wanted = length - done;
    // Tested again on each pass: if a 100,000-byte request gets only 40,000 bytes, the remaining
    // 60,000 go through the window.
    if (wanted >= kWindowSize) {
      // Long reads (entry data) go straight to the caller's buffer.
      zip_int64_t n = ReadAt(out + done, static_cast<std::size_t>(wanted), position_);
      if (n < 0)
        return -1;
      // The file ends before size_, so the caller gets the bytes gathered so far.
      if (n == 0)
        break;
      done += static_cast<zip_uint64_t>(n);
      position_ += static_cast<zip_uint64_t>(n);
      continue;
    }
    // Also true at the start, when window_size_ is 0. The refill begins at position_, so skip
    // below becomes 0.
    if (position_ < window_start_ || position_ >= window_start_ + window_size_) {
      window_.resize(kWindowSize);
      zip_int64_t n = ReadAt(window_.data(), kWindowSize, position_);
      if (n < 0)
        return -1;
      if (n == 0)
        break;
      window_start_ = position_;
      window_size_ = static_cast<std::size_t>(n);
    }
    // With a window of 65,536 bytes from offset 1,000 and position_ at 66,000, skip is 65,000 and
    // piece 536. If 600 were wanted, the next pass refills at 66,536 for the last 64.
    std::size_t skip = static_cast<std::size_t>(position_ - window_start_);
    std::size_t piece = window_size_ - skip;
    if (piece > wanted)
      piece = static_cast<std::size_t>(wanted);
    std::memcpy(out + done, window_.data() + skip, piece);
    done += piece;
    position_ += piece;
  }
  return static_cast<zip_int64_t>(done);
}

zip_int64_t ArchiveReader::Command(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      position_ = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return Read(static_cast<std::uint8_t*>(data), length);
    case ZIP_SOURCE_CLOSE:
      // The descriptor stays open, since the source may be opened again before it is freed.
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = size_;
      st->comp_size = size_;
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      st->valid =
          ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_SEEK: {
      // Resolves the offset against start, position or end; a target outside the file sets error_
      // and gives a negative result.
      zip_int64_t offset = zip_source_seek_compute_offset(position_, size_, data, length, &error_);
      if (offset < 0)
        return -1;
      position_ = static_cast<zip_uint64_t>(offset);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(position_);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      // An empty file is not an archive.
      return 0;
    case ZIP_SOURCE_FREE:
      // Needs the reader to come from new; no member may be touched after this.
      delete this;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE |
             zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

Error ZipError(const std::string& path, zip_error_t* error) {
  // The message text belongs to `error`, so call this before zip_error_fini.
  return Error::FromText(path + ": " + zip_error_strerror(error));
}

}  // namespace

ErrorOr<ArchiveFile> OpenArchiveFile(const std::string& path) {
  // Non-blocking, so that a pipe at the path cannot stall the window; it is
  // then turned down for not being a regular file.
  auto fd = TRY(sys::OpenAt(AT_FDCWD, path, O_RDONLY | O_NONBLOCK));
  auto st = TRY(sys::Fstat(fd.get()));
  if (!S_ISREG(st.st_mode))
    return Error::FromText(path + ": not a regular file");
  return ArchiveFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

ErrorOr<Archive> OpenArchive(const ArchiveFile& archive_file, const std::string& path) {
  // Reads are positioned, so a duplicate of the descriptor serves as well as a new open.
  auto fd = TRY(sys::Duplicate(archive_file.fd.get()));
  auto* file = new ArchiveReader(std::move(fd), archive_file.size);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&ArchiveReader::Callback, file, &error);
  if (source == nullptr) {
    // No source took over the reader, so it is deleted here.
    delete file;
    Error failure = ZipError(path, &error);
    zip_error_fini(&error);
    return failure;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // After a failed open the source is still ours. Freeing it sends ZIP_SOURCE_FREE, which
    // deletes the reader, so a `delete file` here would free it twice.
    zip_source_free(source);
    Error failure = ZipError(path, &error);
    zip_error_fini(&error);
    return failure;
  }
  zip_error_fini(&error);
  return Archive(archive);
}

}  // namespace bz
