#include "fileops/entry_content.h"

#include <string>
#include <utility>

namespace bz {

namespace {

Error ZipFileError(zip_file_t* file) {
  return Error::FromText(std::string("zip read: ") + zip_file_strerror(file));
}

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
  return EntryContent(file, stat, compare_crc, buffers);
}

EntryContent::EntryContent(zip_file_t* file,
                           const zip_stat_t& stat,
                           bool compare_crc,
                           ContentBuffers& buffers)
    : file_(file),
      buffers_(buffers),
      deflated_(stat.comp_method == ZIP_CM_DEFLATE),
      expected_size_(stat.size),
      expected_crc_(stat.crc),
      compare_crc_(compare_crc) {
  if (deflated_)
    buffers_.inflater.Reset();
}

EntryContent::EntryContent(EntryContent&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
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
      stream_ended_(other.stream_ended_) {}

EntryContent::~EntryContent() {
  if (file_ != nullptr)
    zip_fclose(file_);
}

ErrorOr<std::size_t> EntryContent::Read(std::uint8_t* out, std::size_t size) {
  return deflated_ ? ReadDeflated(out, size) : ReadStored(out, size);
}

ErrorOr<bool> EntryContent::Refill() {
  if (input_ended_)
    return false;
  zip_int64_t n = zip_fread(file_, buffers_.input.data(), buffers_.input.size());
  if (n < 0)
    return ZipFileError(file_);
  input_offset_ = 0;
  input_size_ = static_cast<std::size_t>(n);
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
  zip_int64_t n = zip_fread(file_, out, size);
  // The zip library sums stored content itself and fails the read past its
  // end on a mismatch; whether a mismatch counts is decided here.
  if (n < 0 && zip_error_code_zip(zip_file_get_error(file_)) == ZIP_ER_CRC)
    return Finish();
  if (n < 0)
    return ZipFileError(file_);
  if (n == 0)
    return Finish();
  if (remaining == 0)
    return Error::FromText("zip: content longer than its recorded size");
  std::size_t got = static_cast<std::size_t>(n);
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
      auto more = Refill();
      if (more.is_error())
        return more.error();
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
