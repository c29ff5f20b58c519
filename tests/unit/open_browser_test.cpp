/*
 * Checks how an address is handed to the system's open command and which addresses count as fit
 * for a browser. FakeCommands stands in for the command and records its arguments. A command that
 * starts counts as success whatever it does later, while one that cannot start gives an error.
 */
#include "desktop/open_browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/fake_commands.h"

namespace bz {
namespace {

using test::FakeCommands;

TEST(OpenBrowserTest, StartsEachProfilesOpenCommandWithTheAddressAsItIs) {
  struct Case {
    const PlatformProfile& profile;
    std::string command;
  };
  for (const Case& c : {Case{kDarwinProfile, "open"}, Case{kLinuxProfile, "xdg-open"}}) {
    // The spaces, quotes and & would be split or changed by a shell, and the leading dash looks
    // like an option.
    for (std::string address : {"https://example.com/a b?c=\"d\"&e=f#g", "-manual"}) {
      SCOPED_TRACE(c.command + " " + address);
      FakeCommands fakes;
      // An open command that fails later is none of the caller's business.
      fakes.Add(c.command, "exit 1");

      ASSERT_FALSE(OpenInBrowser(c.profile, address).is_error());

      // The call may return before the command has run, so its arguments are read only after this
      // wait.
      ASSERT_TRUE(fakes.WaitUntilRan(c.command));
      EXPECT_EQ(fakes.Arguments(c.command), std::vector<std::string>{address});
    }
  }
}

TEST(OpenBrowserTest, BrowserAddressesHaveASchemeOtherThanFile) {
  struct Case {
    const char* address;
    bool opens;
  };
  // A scheme starts with a letter and ends at the first colon. "file" is refused in upper or lower
  // case, but "files" is another scheme.
  for (const Case& c : {
           Case{"https://example.com/", true},
           Case{"http://127.0.0.1:8080/a", true},
           Case{"mailto:someone@example.com", true},
           Case{"smb://server/share", true},
           Case{"x-maker+app.v2-beta:open?id=1", true},
           Case{"", false},
           Case{"-manual", false},
           Case{"--help", false},
           Case{"example.com/page", false},
           Case{"/home/me/.local/share/BrenikZarp/run.desktop", false},
           Case{"run.desktop", false},
           Case{":no-scheme", false},
           Case{"1http://example.com/", false},
           Case{"ht tp://example.com/", false},
           Case{"file:///etc/passwd", false},
           Case{"FILE:/etc/passwd", false},
           Case{"File://localhost/etc/passwd", false},
           Case{"files:/x", true},
       }) {
    EXPECT_EQ(IsBrowserAddress(c.address), c.opens) << c.address;
  }
}

TEST(OpenBrowserTest, FailsWhenTheOpenCommandCannotStart) {
  FakeCommands fakes;
  // Mode 0644 lacks the execute bit, so this fake cannot be run.
  fakes.Add("xdg-open", "", "", 0644);
  auto started = OpenInBrowser(kLinuxProfile, "https://example.com/");
  ASSERT_TRUE(started.is_error());
  EXPECT_EQ(started.error().code(), ENOENT);
  EXPECT_TRUE(OpenInBrowser(kDarwinProfile, "https://example.com/").is_error());
}

}  // namespace
}  // namespace bz
