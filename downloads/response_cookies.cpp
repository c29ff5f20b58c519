/*
 * Gathers an answer's Set-Cookie values in header order and stores them with one call.
 */
#include "downloads/response_cookies.h"

#include <vector>

namespace bz {

void KeepResponseCookies(DownloadCookies& cookies,
                         const std::string& url,
                         SoupMessageHeaders* headers) {
  std::vector<std::string> set_cookies;
  // Visits each header separately: values joined with commas could not be split again, as Expires
  // dates contain commas.
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        if (g_ascii_strcasecmp(name, "Set-Cookie") == 0)
          static_cast<std::vector<std::string>*>(data)->emplace_back(value);
      },
      &set_cookies);
  if (!set_cookies.empty())
    cookies.Store(url, std::move(set_cookies));
}

}  // namespace bz
