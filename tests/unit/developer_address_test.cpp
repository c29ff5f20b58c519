#include "app/developer_address.h"

#include <gtest/gtest.h>

#include <string>

namespace bz {
namespace {

TEST(DeveloperAddressTest, TakesHttpsAndLoopbackHttpOnly) {
  for (const char* address : {
           "http://127.0.0.1:5173/brenikzarp/index.html",
           "http://127.1.2.3/brenikzarp/index.html",
           "http://localhost:8080/brenikzarp/index.html",
           "HTTP://LocalHost/brenikzarp/index.html",
           "http://[::1]:5173/brenikzarp/index.html?x=1#y",
           "https://staging.maker.example/brenikzarp/index.html",
           "https://10.0.0.7:8443/brenikzarp/index.html",
           "https://[2001:db8::1]/brenikzarp/index.html",
           "http://127.0.0.1",
       }) {
    SCOPED_TRACE(address);
    ErrorOr<std::string> checked = CheckDeveloperAddress(address);
    ASSERT_FALSE(checked.is_error()) << checked.error().Text();
    EXPECT_EQ(checked.value(), address);
  }
}

// Several entries begin like a loopback address but name another host, so a check that compared
// only the start of the text would let them in.
TEST(DeveloperAddressTest, RefusesEveryOtherAddress) {
  for (const char* address : {
           "",
           "127.0.0.1:5173/brenikzarp/index.html",
           "http://example.com/brenikzarp/index.html",
           "http://10.0.0.7/brenikzarp/index.html",
           "http://localhost.example.com/",
           "http://127.0.0.1.example.com/",
           "http://128.0.0.1/",
           "http://127.0.0.256/",
           "http://127.1/",
           "http://[::2]/",
           // The engine would go to the host after "@".
           "http://127.0.0.1@example.com/",
           "http://localhost:80@example.com/",
           "http://127.0.0.1\\@example.com/",
           "http://127.0.0.1 /",
           "http://127.0.0.1:port/",
           "http://127.0.0.1:99999/",
           "https:///brenikzarp/index.html",
           "https://%65xample.com/",
           "file:///tmp/brenikzarp/index.html",
           "javascript:alert(1)",
           "data:text/html,<script>1</script>",
           "ftp://127.0.0.1/",
       }) {
    SCOPED_TRACE(address);
    EXPECT_TRUE(CheckDeveloperAddress(address).is_error());
  }
}

}  // namespace
}  // namespace bz
