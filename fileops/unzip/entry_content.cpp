#include "fileops/unzip/entry_content.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "common/syscall.h"
#include "fileops/unzip/little_endian.h"

namespace bz {

namespace {

Error ZipFileError(zip_file_t* file) {
  return Error::FromText(std::string("zip read: ") + zip_file_strerror(file));
}

constexpr std::size_t kLocalHeaderSize = 30;
// Room for a local header's name and extra field read along with it.
constexpr std::size_t kLikelyNameAndExtra = 1024;

// Bit 3 of the general-purpose flags: the sizes and CRC-32 follow the data.
constexpr std::uint16_t kDataDescriptorFlag = 0x08;

bool HasDataDescriptor(zip_t* archive, zip_uint64_t index) {
  zip_source_t* source = zip_source_zip(archive, archive, index, ZIP_FL_COMPRESSED, 0, 0);
  if (source == nullptr)
    return false;
  zip_file_attributes_t attributes;
  zip_file_attributes_init(&attributes);
  bool has = zip_source_get_file_attributes(source, &attributes) == 0 &&
             (attributes.valid & ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS) &&
             (attributes.general_purpose_bit_flags & kDataDescriptorFlag);
  zip_source_free(source);
  return has;
}

// Reads `wanted` bytes at `offset`, or as many as there are, and at least a
// local header's fixed part; through `window` where there is one.
ErrorOr<std::size_t> ReadHeaderAndData(int archive_fd,
                                       std::uint64_t offset,
                                       std::uint8_t* out,
                                       std::size_t wanted,
                                       std::optional<ArchiveWindow>& window) {
  std::uint8_t* into = out;
  std::size_t want = wanted;
  const bool windowed = window.has_value();
  if (windowed) {
    if (offset >= window->start && offset + wanted <= window->start + window->size) {
      std::memcpy(out, window->bytes.data() + (offset - window->start), wanted);
      return wanted;
    }
    into = window->bytes.data();
    want = window->bytes.size();
    window->start = offset;
    window->size = 0;
  }
  std::size_t got = 0;
  while (got < kLocalHeaderSize) {
    const std::size_t n =
        TRY(sys::ReadAt(archive_fd, into + got, want - got, static_cast<off_t>(offset + got)));
    if (n == 0)
      return Error::FromText("zip open entry: premature end of file");
    got += n;
  }
  if (!windowed)
    return got;
  window->size = got;
  got = std::min(got, wanted);
  std::memcpy(out, into, got);
  return got;
}

}  // namespace

ErrorOr<EntryContent> EntryContent::Open(zip_t* archive,
                                         zip_uint64_t index,
                                         const zip_stat_t& stat,
                                         ContentBuffers& buffers) {
  if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
    return Error::FromText("zip: unsupported compression method " +
                           std::to_string(stat.comp_method));
  if (stat.encryption_method != ZIP_EM_NONE)
    return Error::FromText("zip: encrypted entry");
  // The raw data: decoding here lets one pass inflate and sum the content.
  zip_file_t* file = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
  if (file == nullptr)
    return Error::FromText(std::string("zip open entry: ") + zip_strerror(archive));
  // Some writers record no CRC-32 at all (a 0 in the headers); a data
  // descriptor holds the CRC-32 measured while writing, so its 0 counts.
  const bool compare_crc = stat.crc != 0 || HasDataDescriptor(archive, index);
  RawSource source;
  source.file = file;
  return EntryContent(
      source, {stat.comp_method == ZIP_CM_DEFLATE, stat.size, stat.crc, compare_crc}, buffers);
}

ErrorOr<EntryContent> EntryContent::OpenAt(int archive_fd,
                                           const CentralRecord& record,
                                           ContentBuffers& buffers) {
  RawSource source;
  source.fd = archive_fd;
  const bool compare_crc = record.crc != 0 || (record.flags & kDataDescriptorFlag) != 0;
  const Expected expected{record.method == ZIP_CM_DEFLATE, record.size, record.crc, compare_crc};
  // Like the zip library, which reads no local header for an entry without
  // stored data.
  if (record.compressed_size == 0)
    return EntryContent(source, expected, buffers);
  // The local header's fixed part tells how far its name and extra field
  // reach; the data follows them. Like the zip library, nothing else of it
  // is looked at, its signature included. One read takes the header and,
  // for a small entry, all its data, since its name and extra field are
  // seldom long: most entries cost a single read.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
      buffers.input.size(), kLocalHeaderSize + kLikelyNameAndExtra + record.compressed_size));
  std::uint8_t* header = buffers.input.data();
  const std::size_t got =
      TRY(ReadHeaderAndData(archive_fd, record.local_header, header, wanted, buffers.window));
  const std::size_t data_start =
      kLocalHeaderSize + LittleEndian(header + 26, 2) + LittleEndian(header + 28, 2);
  std::size_t read_ahead = 0;
  if (got > data_start)
    read_ahead =
        static_cast<std::size_t>(std::min<std::uint64_t>(got - data_start, record.compressed_size));
  source.position = record.local_header + data_start + read_ahead;
  source.remaining = record.compressed_size - read_ahead;
  EntryContent content(source, expected, buffers);
  content.read_ahead_offset_ = data_start;
  content.read_ahead_size_ = read_ahead;
  return content;
}

EntryContent::EntryContent(RawSource source, const Expected& expected, ContentBuffers& buffers)
    : source_(source),
      buffers_(buffers),
      deflated_(expected.deflated),
      expected_size_(expected.size),
      expected_crc_(expected.crc),
      compare_crc_(expected.compare_crc) {
  if (deflated_)
    buffers_.inflater.Reset();
}

EntryContent::EntryContent(EntryContent&& other) noexcept
    : source_(std::exchange(other.source_, {})),
      buffers_(other.buffers_),
      deflated_(other.deflated_),
      expected_size_(other.expected_size_),
      expected_crc_(other.expected_crc_),
      compare_crc_(other.compare_crc_),
      produced_(other.produced_),
      crc_(other.crc_),
      input_offset_(other.input_offset_),
      input_size_(other.input_size_),
      input_ended_(other.input_ended_),
      stream_ended_(other.stream_ended_),
      read_ahead_offset_(other.read_ahead_offset_),
      read_ahead_size_(std::exchange(other.read_ahead_size_, 0)) {}

EntryContent::~EntryContent() {
  if (source_.file != nullptr)
    zip_fclose(source_.file);
}

ErrorOr<std::size_t> EntryContent::ReadRaw(std::uint8_t* out, std::size_t size) {
  if (source_.file != nullptr) {
    zip_int64_t n = zip_fread(source_.file, out, size);
    // The zip library sums stored content itself and fails the read past its
    // end on a mismatch; whether a mismatch counts is decided here.
    if (n < 0 && zip_error_code_zip(zip_file_get_error(source_.file)) == ZIP_ER_CRC)
      return std::size_t{0};
    if (n < 0)
      return ZipFileError(source_.file);
    return static_cast<std::size_t>(n);
  }
  if (read_ahead_size_ > 0) {
    if (size > read_ahead_size_)
      size = read_ahead_size_;
    std::memmove(out, buffers_.input.data() + read_ahead_offset_, size);
    read_ahead_offset_ += size;
    read_ahead_size_ -= size;
    return size;
  }
  if (source_.remaining == 0)
    return std::size_t{0};
  if (size > source_.remaining)
    size = static_cast<std::size_t>(source_.remaining);
  auto n = TRY(sys::ReadAt(source_.fd, out, size, static_cast<off_t>(source_.position)));
  if (n == 0)
    return Error::FromText("zip read: premature end of file");
  source_.position += n;
  source_.remaining -= n;
  return n;
}

ErrorOr<std::size_t> EntryContent::Read(std::uint8_t* out, std::size_t size) {
  return deflated_ ? ReadDeflated(out, size) : ReadStored(out, size);
}

ErrorOr<bool> EntryContent::Refill() {
  if (input_ended_)
    return false;
  if (read_ahead_size_ > 0) {
    // Decoded where it lies.
    input_offset_ = read_ahead_offset_;
    input_size_ = read_ahead_offset_ + read_ahead_size_;
    read_ahead_size_ = 0;
    return true;
  }
  auto n = TRY(ReadRaw(buffers_.input.data(), buffers_.input.size()));
  input_offset_ = 0;
  input_size_ = n;
  input_ended_ = n == 0;
  return n > 0;
}

// Output stops at the recorded size; past it a single byte read into `probe`
// tells whether the content goes on, so an entry that inflates to far more
// than it claims costs no more than its claim. Returns what is left to read.
std::uint64_t EntryContent::ClampToRecordedSize(std::uint8_t*& out,
                                                std::size_t& size,
                                                std::uint8_t& probe) const {
  const std::uint64_t remaining = expected_size_ - produced_;
  if (remaining == 0) {
    out = &probe;
    size = 1;
  } else if (size > remaining) {
    size = static_cast<std::size_t>(remaining);
  }
  return remaining;
}

ErrorOr<std::size_t> EntryContent::ReadStored(std::uint8_t* out, std::size_t size) {
  std::uint8_t probe;
  const std::uint64_t remaining = ClampToRecordedSize(out, size, probe);
  auto n = TRY(ReadRaw(out, size));
  if (n == 0)
    return Finish();
  if (remaining == 0)
    return Error::FromText("zip: content longer than its recorded size");
  std::size_t got = n;
  crc_ = Crc32(crc_, out, got);
  produced_ += got;
  return got;
}

ErrorOr<std::size_t> EntryContent::ReadDeflated(std::uint8_t* out, std::size_t size) {
  if (stream_ended_)
    return Finish();
  std::uint8_t probe;
  const std::uint64_t remaining = ClampToRecordedSize(out, size, probe);
  for (;;) {
    if (input_offset_ == input_size_) {
      TRY(Refill());
    }
    auto step = buffers_.inflater.Inflate(buffers_.input.data() + input_offset_,
                                          input_size_ - input_offset_, out, size);
    if (step.is_error())
      return step.error();
    input_offset_ += step->consumed;
    if (remaining == 0 && step->produced > 0)
      return Error::FromText("zip: content longer than its recorded size");
    produced_ += step->produced;
    if (step->finished) {
      stream_ended_ = true;
      crc_ = buffers_.inflater.Crc();
      if (step->produced == 0)
        return Finish();
      return step->produced;
    }
    if (step->produced > 0)
      return step->produced;
    // The decoder may hold output back until it is called again, even with
    // no input left; only a call that moves nothing at all is stuck.
    if (step->consumed == 0) {
      if (input_ended_)
        return Error::FromText("zip: deflate data ends early");
      if (input_offset_ != input_size_)
        return Error::FromText("zip: deflate data makes no progress");
    }
  }
}

ErrorOr<std::size_t> EntryContent::Finish() {
  if (produced_ != expected_size_)
    return Error::FromText("zip: content shorter than its recorded size");
  if (compare_crc_ && crc_ != expected_crc_)
    return Error::FromText("zip: checksum error");
  return std::size_t{0};
}

}  // namespace bz
