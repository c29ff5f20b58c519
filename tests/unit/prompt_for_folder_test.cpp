#include "desktop/prompt_for_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/fake_commands.h"

namespace bz {
namespace {

using test::FakeCommands;

// Each profile's chooser, run as a fake that records its arguments and
// answers as told; the expected command and arguments are spelt out here, not
// taken from the profile.
TEST(PromptForFolderTest, RunsEachProfilesChooserWithItsExactArgumentsAndReadsItsAnswer) {
  const std::vector<std::string> darwin_arguments = {"-e",
                                                     "choose folder with prompt \"Choose folder\""};
  const std::vector<std::string> linux_arguments = {"--file-selection", "--directory",
                                                    "--title=Choose folder"};
  const std::string failed;
  struct Case {
    const PlatformProfile& profile;
    std::string command;
    std::string answer;  // the fake's body
    std::string path;    // empty for a failed choice
  };
  const Case cases[] = {
      {kDarwinProfile, "osascript", "printf 'alias Disk:Users:me:Plug-Ins:\\n'",
       "/Users/me/Plug-Ins"},
      {kDarwinProfile, "osascript", "printf 'Disk:\\n'", "/"},
      {kDarwinProfile, "osascript", "exit 1", failed},
      {kLinuxProfile, "zenity", "printf '%s\\n' '/tmp/a\\b\"c/'", "/tmp/a\\b\"c"},
      {kLinuxProfile, "zenity", "printf '/\\n'", "/"},
      // Cancelled: zenity ends with status 1 and prints nothing.
      {kLinuxProfile, "zenity", "exit 1", failed},
      {kLinuxProfile, "zenity", "exit 0", failed},
      {kLinuxProfile, "zenity", "printf 'tmp/x\\n'", failed},
      {kLinuxProfile, "zenity", "printf '/tmp/x\\n'; exit 5", failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + ": " + c.answer);
    FakeCommands fakes;
    fakes.Add(c.command, c.answer);

    auto chosen = PromptForFolderByCommand(c.profile);

    ASSERT_TRUE(fakes.Ran(c.command));
    EXPECT_EQ(fakes.Arguments(c.command),
              c.command == "osascript" ? darwin_arguments : linux_arguments);
    if (c.path.empty()) {
      EXPECT_TRUE(chosen.is_error());
    } else {
      ASSERT_FALSE(chosen.is_error()) << chosen.error().Text();
      EXPECT_EQ(*chosen, c.path);
    }
  }
}

// Given the window's X11 id, the Linux chooser is made the window's modal
// child; the macOS chooser's arguments stay as they are.
TEST(PromptForFolderTest, AttachesTheLinuxChooserToAParentWindow) {
  struct Case {
    const PlatformProfile& profile;
    std::string command;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {kLinuxProfile,
       "zenity",
       {"--file-selection", "--directory", "--title=Choose folder", "--modal", "--attach=4194311"}},
      {kDarwinProfile, "osascript", {"-e", "choose folder with prompt \"Choose folder\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    FakeCommands fakes;
    fakes.Add(c.command, "exit 1");
    (void)PromptForFolderByCommand(c.profile, 4194311ul);
    ASSERT_TRUE(fakes.Ran(c.command));
    EXPECT_EQ(fakes.Arguments(c.command), c.arguments);
  }
}

// Closing the window while the chooser is open ends the chooser, so no dialog
// outlives the program; the choice then fails.
TEST(PromptForFolderTest, TheStopFlagEndsAnOpenChooser) {
  FakeCommands fakes;
  fakes.Add("zenity", "exec /bin/sleep 120");
  StopFlag stop;
  std::thread closer([&] {
    if (fakes.WaitUntilRan("zenity"))
      stop.Set();
  });
  auto started = std::chrono::steady_clock::now();
  auto chosen = PromptForFolderByCommand(kLinuxProfile, std::nullopt, &stop);
  closer.join();
  EXPECT_TRUE(chosen.is_error());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(PromptForFolderTest, FailsWhenTheChooserIsMissing) {
  for (const PlatformProfile* profile : {&kDarwinProfile, &kLinuxProfile}) {
    FakeCommands fakes;
    EXPECT_TRUE(PromptForFolderByCommand(*profile).is_error());
  }
}

}  // namespace
}  // namespace bz
