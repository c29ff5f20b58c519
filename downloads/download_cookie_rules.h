// Which cookies a download's answer may set: those the web engine's own
// cookie jar would take from the same answer. The jar's domain and
// public-suffix checks run only for answers it reads itself; cookies handed
// to it one by one skip them, so a download checks them first.
#pragma once

#include <libsoup/soup.h>

namespace bz {

// The cookie of the Set-Cookie value `header` from an answer of `origin`, or
// null when it may not be kept: it does not parse, its Domain does not
// domain-match the host, it names a public suffix, or it is a domain cookie
// for an address (127.0.0.1 takes no cookie for ".0.0.1"). The caller frees
// it with soup_cookie_free.
SoupCookie* ParseDownloadCookie(const char* header, GUri* origin);

}  // namespace bz
