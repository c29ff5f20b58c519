/*
 * Reduces the start page's address once, in the constructor, to scheme, origin and folder path,
 * and compares other addresses with these. Both sides pass through Split, so the case of scheme
 * and host or a default port written out makes no difference. An empty folder path marks an
 * unusable start address, and each query then answers false.
 */
#include "platform/gtk/policy/start_folder.h"

#include <glib.h>

#include <memory>

namespace bz {

namespace {

struct Parts {
  std::string scheme;
  std::string origin;
  std::string path;
};

// The scheme, "host:port" (the scheme's default port filled in; empty for
// file:) and the path with its escapes kept, of an address that parses.
bool Split(const char* address, Parts& parts) {
  if (address == nullptr)
    return false;
  // The encoded flag keeps "%2F" as written, so that MayLeaveFolder can still find it in the path.
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(address, G_URI_FLAGS_ENCODED, nullptr), &g_uri_unref);
  if (!uri)
    return false;
  gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri.get()), -1);
  parts.scheme = scheme;
  g_free(scheme);
  if (parts.scheme != "file") {
    const char* host = g_uri_get_host(uri.get());
    if (host == nullptr || *host == '\0')
      return false;
    gchar* lower = g_ascii_strdown(host, -1);
    int port = g_uri_get_port(uri.get());
    if (port < 0)
      port = parts.scheme == "https" ? 443 : parts.scheme == "http" ? 80 : 0;
    parts.origin = std::string(lower) + ":" + std::to_string(port);
    g_free(lower);
  }
  parts.path = g_uri_get_path(uri.get());
  return true;
}

// A server may decode these before it resolves the path, which would lead
// out of the folder although the address seems to stay in it.
bool MayLeaveFolder(std::string_view rest) {
  // The rest starts after the folder's slash, so a leading ".." has no slash before it and needs
  // its own test.
  if (rest.find('\\') != std::string_view::npos || rest.starts_with("..") ||
      rest.find("/..") != std::string_view::npos)
    return true;
  for (std::size_t at = rest.find('%'); at != std::string_view::npos; at = rest.find('%', at + 1)) {
    const std::string_view code = rest.substr(at + 1, 2);
    if (g_ascii_strncasecmp(code.data(), "2f", code.size()) == 0 ||
        g_ascii_strncasecmp(code.data(), "5c", code.size()) == 0 ||
        g_ascii_strncasecmp(code.data(), "2e", code.size()) == 0)
      return true;
  }
  return false;
}

}  // namespace

StartFolder::StartFolder(std::string_view start_url) {
  Parts parts;
  if (!Split(std::string(start_url).c_str(), parts))
    return;
  scheme_ = std::move(parts.scheme);
  origin_ = std::move(parts.origin);
  // "/brenikzarp/index.html" gives "/brenikzarp/"; without a slash, npos + 1 is 0 and the folder
  // stays empty.
  path_ = parts.path.substr(0, parts.path.rfind('/') + 1);
}

bool StartFolder::Holds(const char* address) const {
  Parts parts;
  if (path_.empty() || !Split(address, parts))
    return false;
  if (parts.scheme != scheme_ || parts.origin != origin_)
    return false;
  // The folder's final slash keeps "/brenikzarp2/" from matching "/brenikzarp/".
  if (parts.path.compare(0, path_.size(), path_) != 0)
    return false;
  return !MayLeaveFolder(std::string_view(parts.path).substr(path_.size()));
}

bool StartFolder::SharesOrigin(const char* address) const {
  Parts parts;
  return !path_.empty() && Split(address, parts) && parts.scheme == scheme_ &&
         parts.origin == origin_;
}

bool StartFolder::IsOrigin(const char* origin) const {
  if (origin == nullptr || path_.empty())
    return false;
  if (scheme_ == "file")
    return std::string_view(origin) == "null";
  Parts parts;
  return Split(origin, parts) && parts.scheme == scheme_ && parts.origin == origin_;
}

}  // namespace bz
