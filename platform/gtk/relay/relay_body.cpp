#include "platform/gtk/relay/relay_body.h"

#include <algorithm>

namespace bz {

namespace {

constexpr std::size_t kReadPiece = std::size_t{1} << 20;

}  // namespace

bool ReadRelayBody(GInputStream* body, std::uint64_t expected, std::string& text, GError** error) {
  text.clear();
  std::size_t filled = 0;
  for (;;) {
    // Room for what has come again, up to the size the relay gave, and then
    // a read's worth past it when the text is not ASCII.
    if (filled == text.size()) {
      const std::size_t grown = std::max(filled + kReadPiece, filled * 2);
      text.resize(filled < expected ? std::min<std::uint64_t>(grown, expected)
                                    : filled + kReadPiece);
    }
    const std::size_t room = std::min(text.size() - filled, kReadPiece);
    const gssize n = g_input_stream_read(body, text.data() + filled, room, nullptr, error);
    if (n < 0)
      return false;
    if (n == 0)
      break;
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  return true;
}

}  // namespace bz
