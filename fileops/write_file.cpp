#include "fileops/write_file.h"

#include <memory>
#include <span>

#include "common/syscall.h"
#include "common/utf8.h"
#include "fileops/base64.h"
#include "fileops/file_beneath.h"

namespace bz {

namespace {

constexpr std::string_view kMarker = "base64";
constexpr std::size_t kSlice = 1 << 20;

// Steps `count` characters forward from `pos`; an invalid byte counts as one
// character, as it reads as one U+FFFD. nullopt when the text ends first.
std::optional<std::size_t> SkipCharacters(std::string_view text,
                                          std::size_t pos,
                                          std::size_t count) {
  for (; count > 0; --count) {
    if (pos >= text.size())
      return std::nullopt;
    std::size_t length = Utf8SequenceLength(text, pos);
    pos += length == 0 ? 1 : length;
  }
  return pos;
}

}  // namespace

std::optional<std::string_view> DataAddressPayload(std::string_view data_address) {
  // An ASCII byte never lies inside a multi-byte sequence, so the first match
  // by bytes is the first by characters too.
  std::size_t marker = data_address.find(kMarker);
  std::optional<std::size_t> start = marker == std::string_view::npos
                                         ? SkipCharacters(data_address, 0, kMarker.size())
                                         : SkipCharacters(data_address, marker + kMarker.size(), 1);
  if (!start)
    return std::nullopt;
  return data_address.substr(*start);
}

ErrorOr<void> DoWriteFile(std::string_view data_folder,
                          std::string_view name,
                          std::string_view data_address) {
  std::optional<std::string_view> payload = DataAddressPayload(data_address);
  if (!payload)
    return Error::FromText("the data address ends before its payload");
  auto fd = TRY(CreateFileBeneath(data_folder, name));
  // Decoded a slice at a time, so a large payload is never held twice.
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kSlice);
  std::string_view rest = *payload;
  for (;;) {
    Base64Progress step = DecodeBase64Part(rest, std::span<char>(buffer.get(), kSlice));
    if (auto written = sys::WriteAll(fd.get(), std::string_view(buffer.get(), step.produced));
        written.is_error())
      return written;
    if (step.finished)
      break;
    rest.remove_prefix(step.consumed);
  }
  return sys::Close(std::move(fd));
}

}  // namespace bz
