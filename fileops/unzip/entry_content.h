// An archive entry's content as a stream: read from the archive as stored,
// decoded here, and checked against the recorded size and CRC-32 at its end.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "fileops/unzip/central_directory.h"
#include "fileops/unzip/inflater.h"

namespace bz {

// The working memory every entry's stream reuses: a fixed input buffer and
// the decoder's state, so memory stays the same whatever an entry's size.
// For a thread that reads entries in archive order: the stretch of the
// archive read last, from which the local headers and data of the small
// entries after it are copied without a read of their own.
struct ArchiveWindow {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(64 * 1024);
  std::uint64_t start = 0;
  std::size_t size = 0;
};

struct ContentBuffers {
  static constexpr std::size_t kSize = 64 * 1024;
  std::vector<std::uint8_t> input = std::vector<std::uint8_t>(kSize);
  Inflater inflater;
  // Empty for a thread that reads entries out of order, which would seldom
  // find the next one in it.
  std::optional<ArchiveWindow> window;
};

class EntryContent {
 public:
  // Opens entry `index` of `archive`, described by `stat`. Only methods 0
  // (stored) and 8 (deflate) open; an encrypted entry does not.
  static ErrorOr<EntryContent> Open(zip_t* archive,
                                    zip_uint64_t index,
                                    const zip_stat_t& stat,
                                    ContentBuffers& buffers);

  // Opens the entry that `record` describes straight from the archive file
  // `archive_fd`, without the zip library, so that entries can be read on
  // several threads at once. The caller has checked the record against the
  // library's view and the method (0 or 8) and that the entry is not encrypted.
  static ErrorOr<EntryContent> OpenAt(int archive_fd,
                                      const CentralRecord& record,
                                      ContentBuffers& buffers);

  EntryContent(EntryContent&& other) noexcept;
  EntryContent& operator=(EntryContent&&) = delete;
  EntryContent(const EntryContent&) = delete;
  ~EntryContent();

  // Fills up to `size` bytes of `out` and gives their count; 0 means the end,
  // reached with the size and CRC-32 matching. A mismatch, damaged data or a
  // read failure is an error; the bytes given before it stand.
  ErrorOr<std::size_t> Read(std::uint8_t* out, std::size_t size);

 private:
  struct Expected {
    bool deflated;
    std::uint64_t size;
    std::uint32_t crc;
    bool compare_crc;
  };
  // The raw data, from the zip library or from a stretch of the archive file.
  struct RawSource {
    zip_file_t* file = nullptr;
    int fd = -1;
    std::uint64_t position = 0;
    std::uint64_t remaining = 0;
  };

  EntryContent(RawSource source, const Expected& expected, ContentBuffers& buffers);

  // Reads raw data; 0 at its end.
  ErrorOr<std::size_t> ReadRaw(std::uint8_t* out, std::size_t size);

  std::uint64_t ClampToRecordedSize(std::uint8_t*& out,
                                    std::size_t& size,
                                    std::uint8_t& probe) const;
  ErrorOr<std::size_t> ReadStored(std::uint8_t* out, std::size_t size);
  ErrorOr<std::size_t> ReadDeflated(std::uint8_t* out, std::size_t size);
  ErrorOr<std::size_t> Finish();
  // Reads raw data into the input buffer; false at the end of the stored data.
  ErrorOr<bool> Refill();

  RawSource source_;
  ContentBuffers& buffers_;
  bool deflated_;
  std::uint64_t expected_size_;
  std::uint32_t expected_crc_;
  bool compare_crc_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  std::size_t input_offset_ = 0;
  std::size_t input_size_ = 0;
  bool input_ended_ = false;
  bool stream_ended_ = false;
  // Raw data read along with the local header, waiting in the input buffer.
  std::size_t read_ahead_offset_ = 0;
  std::size_t read_ahead_size_ = 0;
};

}  // namespace bz
