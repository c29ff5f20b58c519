#include "downloads/download_cookie_rules.h"

namespace bz {

SoupCookie* ParseDownloadCookie(const char* header, GUri* origin) {
  const char* host = g_uri_get_host(origin);
  if (host == nullptr)
    return nullptr;
  SoupCookie* cookie = soup_cookie_parse(header, origin);
  if (cookie == nullptr)
    return nullptr;
  const char* domain = soup_cookie_get_domain(cookie);
  // A leading dot makes a domain cookie, which matches by suffix: an address
  // has no domains above it, and a public suffix belongs to no one site.
  const bool refused = domain == nullptr || !soup_cookie_domain_matches(cookie, host) ||
                       (domain[0] == '.' && (g_hostname_is_ip_address(host) ||
                                             soup_tld_domain_is_public_suffix(domain)));
  if (refused) {
    soup_cookie_free(cookie);
    return nullptr;
  }
  return cookie;
}

}  // namespace bz
