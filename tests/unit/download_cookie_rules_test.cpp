/*
 * Feeds one Set-Cookie line and the address it came from to ParseDownloadCookie, and checks the
 * domain of the cookie that comes back, or that none does. A cookie without a Domain attribute
 * keeps the bare host. One that names a domain gets a leading dot, so "Domain=example.com" gives
 * ".example.com", except when it names the very IP address.
 */
#include "downloads/download_cookie_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace bz {
namespace {

TEST(DownloadCookieRules, KeepsOnlyWhatTheEnginesJarWouldTake) {
  struct Case {
    std::string url;
    std::string set_cookie;
    std::string domain;  // of the cookie kept; "" for none kept
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/f", "a=1", "127.0.0.1"},
      {"http://127.0.0.1:8080/f", "a=1; Domain=127.0.0.1", "127.0.0.1"},
      // An address has no domain above it.
      {"http://127.0.0.1:8080/f", "a=1; Domain=.0.0.1", ""},
      {"http://127.0.0.1:8080/f", "a=1; Domain=0.0.1", ""},
      {"http://[::1]:8080/f", "a=1; Domain=.1", ""},
      {"http://localhost/f", "a=1", "localhost"},
      {"http://localhost/f", "a=1; Domain=.localhost", ""},
      {"https://www.example.com/f", "a=1; Domain=example.com", ".example.com"},
      {"https://www.example.com/f", "a=1; Domain=.www.example.com", ".www.example.com"},
      {"https://www.example.com/f", "a=1; Domain=other.org", ""},
      // A public suffix belongs to no one site.
      {"https://shop.co.uk/f", "a=1; Domain=.co.uk", ""},
      {"https://www.example.com/f", "a=1; Domain=com", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.set_cookie);
    GUri* origin = g_uri_parse(c.url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    ASSERT_NE(origin, nullptr);
    SoupCookie* cookie = ParseDownloadCookie(c.set_cookie.c_str(), origin);
    // A refused cookie is a null pointer and counts as "". The domain text belongs to the cookie,
    // so it is compared before the cookie is freed.
    EXPECT_EQ(cookie != nullptr ? soup_cookie_get_domain(cookie) : "", c.domain);
    if (cookie != nullptr)
      soup_cookie_free(cookie);
    g_uri_unref(origin);
  }
}

}  // namespace
}  // namespace bz
