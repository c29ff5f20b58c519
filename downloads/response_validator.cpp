/*
 * Picks the value for If-Range: a strong ETag, else Last-Modified, else empty.
 */
#include "downloads/response_validator.h"

namespace bz {

std::string ResponseValidator(SoupMessageHeaders* headers) {
  const char* etag = soup_message_headers_get_one(headers, "ETag");
  // A weak tag, W/"abc", fails this test; If-Range needs a strong one.
  if (etag != nullptr && g_str_has_prefix(etag, "\""))
    return etag;
  const char* modified = soup_message_headers_get_one(headers, "Last-Modified");
  return modified != nullptr ? modified : "";
}

}  // namespace bz
