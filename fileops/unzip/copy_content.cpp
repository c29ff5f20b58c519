/*
 * Moves entry content into an output descriptor, either straight from its stream in CopyContent or
 * in two steps, ReadContent into memory and WriteContent out of it; CopyFileContent does the same
 * from one file to another. The writing functions share SparseWriter, which takes pieces in order
 * and needs Finish after the last one. The two routes leave the same holes only when WriteContent
 * is given the size of CopyContent's buffer. A failure of the content itself is held back until
 * the bytes before it are written, while a write failure ends the copy at once.
 */
#include "fileops/unzip/copy_content.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/syscall.h"

namespace bz {

namespace {

// Comparing the block with itself shifted by one byte shows each byte equal to the next, so a
// first byte of 0 makes them all 0. With size 1 the comparison covers nothing and the first byte
// decides.
bool IsAllZero(const std::uint8_t* data, std::size_t size) {
  return size > 0 && data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0;
}

// Writes pieces in order, leaving a hole for each whole buffer of zeros.
class SparseWriter {
 public:
  SparseWriter(int output, std::size_t buffer_size) : output_(output), buffer_size_(buffer_size) {}

  ErrorOr<void> Write(const std::uint8_t* data, std::size_t size) {
    end_ += static_cast<off_t>(size);
    // Only a full buffer can become a hole: with a buffer of 65536, 70000 zero bytes give a hole
    // of 65536 and 4464 written zeros.
    if (size == buffer_size_ && IsAllZero(data, size)) {
      // Seeking moves the offset but not the file's end, so a hole with nothing written after it
      // needs Finish.
      TRY(sys::Seek(output_, static_cast<off_t>(size), SEEK_CUR));
      ends_in_hole_ = true;
      return {};
    }
    ends_in_hole_ = false;
    return sys::WriteAll(output_, {reinterpret_cast<const char*>(data), size});
  }

  // A file ending in a hole is extended to the end of what was given.
  ErrorOr<void> Finish() {
    if (ends_in_hole_)
      return sys::Truncate(output_, end_);
    return {};
  }

 private:
  int output_;
  std::size_t buffer_size_;
  // Counted from 0 and used as an absolute length, so the output must stand at its start when the
  // writer is made.
  off_t end_ = 0;
  bool ends_in_hole_ = false;
};

}  // namespace

ErrorOr<void> CopyContent(EntryContent& content,
                          int output,
                          std::vector<std::uint8_t>& buffer,
                          const StopCheck& stop,
                          std::atomic<std::uint64_t>* written) {
  SparseWriter writer(output, buffer.size());
  ErrorOr<void> result;
  bool ended = false;
  while (!ended) {
    if (stop && stop()) {
      result = Error::FromSyscall("copy", ECANCELED);
      break;
    }
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      auto n = content.Read(buffer.data() + filled, buffer.size() - filled);
      if (n.is_error()) {
        // Kept rather than returned, so that the bytes already in the buffer are still written
        // below.
        result = n.error();
        ended = true;
        break;
      }
      if (*n == 0) {
        ended = true;
        break;
      }
      filled += *n;
    }
    if (filled == 0)
      break;
    auto wrote = writer.Write(buffer.data(), filled);
    if (wrote.is_error())
      return wrote;
    if (written != nullptr)
      written->fetch_add(filled, std::memory_order_relaxed);
  }
  auto finished = writer.Finish();
  // The content's own failure, or a stop, outranks a failure to extend the file.
  if (finished.is_error() && !result.is_error())
    return finished;
  return result;
}

ErrorOr<void> ReadContent(EntryContent& content,
                          std::vector<std::uint8_t>& into,
                          std::uint64_t recorded_size,
                          std::size_t piece,
                          const StopCheck& stop) {
  into.clear();
  // The content never runs past its recorded size (a longer one is damage);
  // the one byte more is where its end is read.
  into.reserve(static_cast<std::size_t>(recorded_size) + 1);
  for (;;) {
    if (stop && stop())
      return Error::FromSyscall("copy", ECANCELED);
    const std::size_t start = into.size();
    std::size_t filled = 0;
    // One byte more than the recorded size leaves room to read the end.
    const std::size_t room = std::min<std::uint64_t>(piece, recorded_size - start + 1);
    into.resize(start + room);
    // With recorded_size 10 and piece 4 the rooms are 4, 4 and 3: the last takes 2 bytes, then the
    // read into the spare byte gives the 0 that ends the loop.
    while (filled < room) {
      auto n = content.Read(into.data() + start + filled, room - filled);
      if (n.is_error()) {
        into.resize(start + filled);
        return n.error();
      }
      if (*n == 0) {
        into.resize(start + filled);
        return {};
      }
      filled += *n;
    }
  }
}

ErrorOr<void> WriteContent(const std::vector<std::uint8_t>& content,
                           const ErrorOr<void>& ended,
                           int output,
                           std::size_t buffer_size,
                           const StopCheck& stop,
                           std::atomic<std::uint64_t>* written) {
  SparseWriter writer(output, buffer_size);
  ErrorOr<void> result = ended;
  for (std::size_t at = 0; at < content.size(); at += buffer_size) {
    if (stop && stop()) {
      // A stop replaces whatever failure `ended` carried.
      result = Error::FromSyscall("copy", ECANCELED);
      break;
    }
    const std::size_t size = std::min(buffer_size, content.size() - at);
    TRY(writer.Write(content.data() + at, size));
    if (written != nullptr)
      written->fetch_add(size, std::memory_order_relaxed);
  }
  auto finished = writer.Finish();
  if (finished.is_error() && !result.is_error())
    return finished;
  return result;
}

bool Stopped(const Error& error) {
  return error.code() == ECANCELED;
}

ErrorOr<void> CopyFileContent(int input, int output, std::vector<std::uint8_t>& buffer) {
  SparseWriter writer(output, buffer.size());
  off_t offset = 0;
  for (;;) {
    // Whole buffers where the file allows, so that its holes are seen again.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
      auto n = TRY(sys::ReadAt(input, buffer.data() + filled, buffer.size() - filled, offset));
      if (n == 0)
        break;
      filled += n;
      offset += static_cast<off_t>(n);
    }
    if (filled == 0)
      break;
    auto written = writer.Write(buffer.data(), filled);
    if (written.is_error())
      return written;
    // A buffer left partly filled means ReadAt gave 0, so the end is known without another read.
    if (filled < buffer.size())
      break;
  }
  return writer.Finish();
}

}  // namespace bz
