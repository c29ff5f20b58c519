#include "common/utf8.h"

#include <simdjson.h>

namespace bz {

bool IsValidUtf8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size());
}

std::string ReplaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t run = pos;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80)
      ++run;
    out.append(text.substr(pos, run - pos));
    pos = run;
    if (pos == text.size())
      break;
    std::size_t length = Utf8SequenceLength(text, pos);
    if (length == 0) {
      out.append(kReplacementCharacter);
      pos += 1;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace bz
