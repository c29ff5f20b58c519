// Whether a chunked answer's body came to its closing chunk, which libsoup
// does not always say itself.
#pragma once

#include <gio/gio.h>

namespace bz {

namespace libsoup_chunked_end {
// libsoup 3.2 (Debian 12): SoupBodyInputStream ends a chunked body without an
// error when the connection closes where the next chunk's size line is due,
// so an answer cut between two chunks reads as a whole one. Later libsoup
// fails that read with G_IO_ERROR_PARTIAL_INPUT. Remove when the oldest
// libsoup the program builds against does.

enum class End { kClosingChunk, kCut, kUnknown };

// For the body `stream` of an HTTP/1 chunked answer that has just read its
// end: whether the closing chunk came. kUnknown when the stream is not the
// one this libsoup is known to build.
End BodyEnd(GInputStream* stream);

}  // namespace libsoup_chunked_end

}  // namespace bz
