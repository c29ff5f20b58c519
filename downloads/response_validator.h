// What tells one version of a file on a server from another, as a range
// request's If-Range or If-Match names it.
#pragma once

#include <libsoup/soup.h>
#include <string>

namespace bz {

// A strong ETag (one that is not weak), else the Last-Modified date; "" when
// the answer has neither.
std::string ResponseValidator(SoupMessageHeaders* headers);

}  // namespace bz
