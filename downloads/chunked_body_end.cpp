#include "downloads/chunked_body_end.h"

#include <cstring>
#include <libsoup/soup.h>

namespace bz::libsoup_chunked_end {

namespace {

// SoupBodyInputStream's private part, as libsoup 3.2 lays it out; it is
// read only when the members that can be checked hold what they must.
enum class ChunkedState : int { kChunkSize, kChunkEnd, kChunk, kTrailers, kDone };
struct BodyStreamPrivate {
  GInputStream* base_stream;
  SoupEncoding encoding;
  goffset read_length;
  ChunkedState chunked_state;
  gboolean eof;
  goffset pos;
};

// The reader of the body among the filters the session put around it.
GInputStream* FindBodyStream(GInputStream* stream) {
  while (stream != nullptr) {
    if (std::strcmp(G_OBJECT_TYPE_NAME(stream), "SoupBodyInputStream") == 0)
      return stream;
    if (!G_IS_FILTER_INPUT_STREAM(stream))
      return nullptr;
    stream = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
  }
  return nullptr;
}

}  // namespace

End BodyEnd(GInputStream* stream) {
  GInputStream* body = FindBodyStream(stream);
  if (body == nullptr || !G_IS_FILTER_INPUT_STREAM(body))
    return End::kUnknown;
  const gint offset = g_type_class_get_instance_private_offset(G_OBJECT_GET_CLASS(body));
  const auto* state = static_cast<const BodyStreamPrivate*>(G_STRUCT_MEMBER_P(body, offset));
  if (state->base_stream != g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(body)) ||
      state->encoding != SOUP_ENCODING_CHUNKED)
    return End::kUnknown;
  return state->chunked_state == ChunkedState::kDone && state->eof ? End::kClosingChunk : End::kCut;
}

}  // namespace bz::libsoup_chunked_end
