/*
 * Parses an address and accepts it by scheme and host, refusing what does not parse, has no host
 * or carries user info.
 */
#include "downloads/download_address.h"

#include <glib.h>

#include <memory>
#include <string>

namespace bz {

bool IsDownloadAddress(std::string_view url) {
  const std::string text(url);
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr), &g_uri_unref);
  if (!uri)
    return false;
  const char* host = g_uri_get_host(uri.get());
  if (host == nullptr || *host == '\0' || g_uri_get_userinfo(uri.get()) != nullptr)
    return false;
  const std::string_view scheme = g_uri_get_scheme(uri.get());
  if (g_ascii_strcasecmp(std::string(scheme).c_str(), "https") == 0)
    return true;
  if (g_ascii_strcasecmp(std::string(scheme).c_str(), "http") != 0)
    return false;
  const std::string_view name = host;
  return name == "127.0.0.1" || name == "::1" || g_ascii_strcasecmp(host, "localhost") == 0;
}

}  // namespace bz
