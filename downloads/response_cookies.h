// The cookies a server sets in its answer to a download, kept in the page's
// session.
#pragma once

#include <libsoup/soup.h>
#include <string>

#include "downloads/download_cookies.h"

namespace bz {

// Hands every Set-Cookie header of `headers`, an answer from `url`, to
// `cookies`; nothing when there is none.
void KeepResponseCookies(DownloadCookies& cookies,
                         const std::string& url,
                         SoupMessageHeaders* headers);

}  // namespace bz
