// The base64 rules of data addresses, against a plain decoder written here
// from them: line breaks skipped anywhere, every complete group before the
// first fault kept, a correctly padded final group kept even with text behind
// it, spare low bits accepted. The decoder must agree whole and when it is
// handed out room for only a few groups at a time, as the writer does it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fileops/base64.h"
#include "fileops/write_file.h"
#include "fuzz/check.h"
#include "fuzz/reference_utf8.h"

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c) {
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string ReferenceDecode(std::string_view payload) {
  std::string text;
  for (char c : payload) {
    if (c != '\r' && c != '\n')
      text.push_back(c);
  }
  std::string out;
  for (std::size_t at = 0; at + 4 <= text.size(); at += 4) {
    int sextets[4];
    for (int i = 0; i < 4; ++i)
      sextets[i] = SextetOf(text[at + i]);
    // How many characters of the group are data: 4, or 2 or 3 before "==" or "=".
    int data = 0;
    while (data < 4 && sextets[data] >= 0)
      ++data;
    const bool padded =
        (data == 2 && text.compare(at + 2, 2, "==") == 0) || (data == 3 && text[at + 3] == '=');
    if (data < 4 && !padded)
      break;
    const std::uint32_t bits = (static_cast<std::uint32_t>(sextets[0]) << 18) |
                               (static_cast<std::uint32_t>(sextets[1]) << 12) |
                               (data >= 3 ? static_cast<std::uint32_t>(sextets[2]) << 6 : 0) |
                               (data == 4 ? static_cast<std::uint32_t>(sextets[3]) : 0);
    out.push_back(static_cast<char>(bits >> 16));
    if (data >= 3)
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (data == 4)
      out.push_back(static_cast<char>(bits & 0xFF));
    if (padded)
      break;  // whatever follows a padded group is a fault
  }
  return out;
}

// The payload of a data address: behind the first "base64" and one more
// character, or behind the first six characters; characters are code points,
// an invalid byte counting as one.
std::optional<std::string_view> ReferencePayload(std::string_view address) {
  std::vector<std::size_t> starts;  // byte offset of each character
  for (std::size_t pos = 0; pos < address.size();) {
    starts.push_back(pos);
    const std::size_t length = bz::fuzz::DecodeUtf8(address, pos).length;
    pos += length == 0 ? 1 : length;
  }
  starts.push_back(address.size());
  std::size_t skip = 6;  // characters before the payload
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    if (address.substr(starts[i]).starts_with("base64")) {
      skip = i + 7;
      break;
    }
  }
  if (skip >= starts.size())
    return std::nullopt;
  return address.substr(starts[skip]);
}

}  // namespace

// The first byte sets the room handed out per step; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::size_t room = 4 + data[0] % 29;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string expected = ReferenceDecode(text);
  FUZZ_CHECK(bz::DecodeBase64(text) == expected);

  std::string pieces;
  std::vector<char> buffer(room);
  std::string_view rest = text;
  for (;;) {
    const bz::Base64Progress step = bz::DecodeBase64Part(rest, std::span<char>(buffer));
    FUZZ_CHECK(step.produced <= buffer.size());
    FUZZ_CHECK(step.consumed <= rest.size());
    pieces.append(buffer.data(), step.produced);
    if (step.finished)
      break;
    FUZZ_CHECK(step.consumed > 0);  // else the writer's loop never ends
    rest.remove_prefix(step.consumed);
  }
  FUZZ_CHECK(pieces == expected);

  const std::optional<std::string_view> payload = bz::DataAddressPayload(text);
  const std::optional<std::string_view> expected_payload = ReferencePayload(text);
  FUZZ_CHECK(payload.has_value() == expected_payload.has_value());
  if (payload)
    FUZZ_CHECK(payload->data() == expected_payload->data() &&
               payload->size() == expected_payload->size());
  return 0;
}
