/*
 * Pins down three questions put to a start address: does another address lie in the start page's
 * folder, does it share the start origin, and does an Origin header name that origin. The tables
 * go through Check, which asks the first two together, because an address may share the origin and
 * still lie outside the folder. They cover http, https and file start pages. The last test takes a
 * start address that does not parse, for which all three answers are no.
 */
#include "platform/gtk/policy/start_folder.h"

#include <gtest/gtest.h>

namespace bz {
namespace {

// One address with both expected answers. In the tables below, an address that the folder holds
// also shares the origin, never the one without the other.
struct Case {
  const char* address;
  bool holds;
  bool shares_origin;
};

void Check(const StartFolder& folder, const Case& c) {
  // Names the row in a failure, since all rows fail on the same two lines.
  SCOPED_TRACE(c.address != nullptr ? c.address : "(null)");
  EXPECT_EQ(folder.Holds(c.address), c.holds);
  EXPECT_EQ(folder.SharesOrigin(c.address), c.shares_origin);
}

TEST(StartFolder, ServesOnlyTheStartOriginUnderTheStartFolder) {
  const StartFolder folder("http://127.0.0.1:8123/brenikzarp/index.html");
  // The path keeps its closing "/", which is what sets "/brenikzarpx/index.html" and a bare
  // "/brenikzarp" outside the folder.
  EXPECT_EQ(folder.path(), "/brenikzarp/");
  // Query and fragment do not count, and the scheme may be in capitals. An http address without a
  // port means port 80, not 8123. The blob address is refused on both counts although the start
  // origin stands inside it.
  const Case cases[] = {
      {"http://127.0.0.1:8123/brenikzarp/index.html", true, true},
      {"http://127.0.0.1:8123/brenikzarp/deeper/page.html?q#f", true, true},
      {"HTTP://127.0.0.1:8123/brenikzarp/", true, true},
      // The same path on another host, port or scheme is another origin.
      {"http://localhost:8123/brenikzarp/index.html", false, false},
      {"http://127.0.0.1:8124/brenikzarp/index.html", false, false},
      {"http://127.0.0.2:8123/brenikzarp/index.html", false, false},
      {"https://127.0.0.1:8123/brenikzarp/index.html", false, false},
      {"http://127.0.0.1/brenikzarp/index.html", false, false},
      // Other paths of the start origin.
      {"http://127.0.0.1:8123/away.html", false, true},
      {"http://127.0.0.1:8123/brenikzarp", false, true},
      {"http://127.0.0.1:8123/brenikzarpx/index.html", false, true},
      {"http://127.0.0.1:8123/uploads/image.svg", false, true},
      // Ways out of the folder that a server might decode.
      {"http://127.0.0.1:8123/brenikzarp/../away.html", false, true},
      {"http://127.0.0.1:8123/brenikzarp/..%2faway.html", false, true},
      {"http://127.0.0.1:8123/brenikzarp/%2e%2e/away.html", false, true},
      {"http://127.0.0.1:8123/brenikzarp/a%5C..%5Caway.html", false, true},
      // Addresses that name no such path.
      {"blob:http://127.0.0.1:8123/0f0e", false, false},
      {"data:text/html,<p>x</p>", false, false},
      {"about:blank", false, false},
      {"not an address", false, false},
      {nullptr, false, false},
  };
  for (const Case& c : cases)
    Check(folder, c);
}

// An https address without a port means 443, so writing ":443" changes nothing, while ":8443" is
// another origin. The host is compared without regard to case.
TEST(StartFolder, FillsInTheSchemesDefaultPort) {
  const StartFolder folder("https://example.com/brenikzarp/index.html");
  const Case cases[] = {
      {"https://example.com:443/brenikzarp/a.html", true, true},
      {"https://EXAMPLE.com/brenikzarp/a.html", true, true},
      {"https://example.com:8443/brenikzarp/a.html", false, false},
      {"http://example.com/brenikzarp/a.html", false, false},
      {"https://example.com/help/", false, true},
  };
  for (const Case& c : cases)
    Check(folder, c);
}

// For file addresses the path plays no part in the origin: "/opt/page/index.html" lies above the
// folder yet shares it. An http address with the very same path shares nothing.
TEST(StartFolder, AFileStartPageSharesItsOriginWithEveryFile) {
  const StartFolder folder("file:///opt/page/brenikzarp/index.html");
  const Case cases[] = {
      {"file:///opt/page/brenikzarp/other.html", true, true},
      {"file:///opt/page/index.html", false, true},
      {"http://127.0.0.1/opt/page/brenikzarp/index.html", false, false},
  };
  for (const Case& c : cases)
    Check(folder, c);
}

// The header carries scheme, host and port without a path, so a change in one of the three is
// enough for a no.
TEST(StartFolder, TellsTheStartOriginInAnOriginHeader) {
  const StartFolder folder("http://127.0.0.1:8123/brenikzarp/index.html");
  EXPECT_TRUE(folder.IsOrigin("http://127.0.0.1:8123"));
  EXPECT_FALSE(folder.IsOrigin("http://localhost:8123"));
  EXPECT_FALSE(folder.IsOrigin("http://127.0.0.1:8124"));
  EXPECT_FALSE(folder.IsOrigin("https://127.0.0.1:8123"));
  EXPECT_FALSE(folder.IsOrigin("null"));
  EXPECT_FALSE(folder.IsOrigin(nullptr));
  // Browsers send "null" for an origin they will not name, as for a page from a file, so it
  // matches a file start page but not the http one above.
  EXPECT_TRUE(StartFolder("file:///opt/brenikzarp/index.html").IsOrigin("null"));
}

// Without a start origin there is nothing to compare with, so even well-formed addresses get a no.
TEST(StartFolder, AnAddressThatDoesNotParseServesNothing) {
  const StartFolder folder("not an address");
  EXPECT_FALSE(folder.Holds("http://127.0.0.1:8123/brenikzarp/index.html"));
  EXPECT_FALSE(folder.SharesOrigin("http://127.0.0.1:8123/brenikzarp/index.html"));
  EXPECT_FALSE(folder.IsOrigin("http://127.0.0.1:8123"));
}

}  // namespace
}  // namespace bz
