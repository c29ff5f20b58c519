#include "desktop/run_command.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "tests/unit/fake_commands.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

using test::FakeCommands;
using test::TempFolder;

// Makes `folder` the current folder while the object lives.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(saved_); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path saved_;
};

void MakeFile(const TempFolder& root, const std::string& relative, mode_t mode) {
  root.WriteFile(relative, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(root.Path(relative).c_str(), mode), 0);
}

TEST(FindCommandTest, TakesTheFirstRegularFileWithAnExecuteBitInPathOrder) {
  TempFolder root;
  MakeFile(root, "a/both", 0755);
  MakeFile(root, "b/both", 0755);
  std::filesystem::create_directories(root.Path("a/folder-named/inside"));
  MakeFile(root, "b/folder-named", 0755);
  MakeFile(root, "a/not-executable", 0644);
  MakeFile(root, "b/not-executable", 0755);
  MakeFile(root, "a/group-execute-only", 0610);
  MakeFile(root, "b/target", 0755);
  ASSERT_EQ(::symlink(root.Path("b/target").c_str(), root.Path("a/link").c_str()), 0);
  ASSERT_EQ(::symlink(root.Path("b/missing").c_str(), root.Path("a/dangling").c_str()), 0);
  MakeFile(root, "b/dangling", 0755);
  MakeFile(root, "here/in-current", 0755);
  ScopedCurrentFolder current(root.Path("here"));

  const std::string a = root.Path("a");
  const std::string b = root.Path("b");
  const std::string none;  // not found
  struct Case {
    std::string name;
    std::string path_list;
    std::string found;
  };
  const Case cases[] = {
      {"both", a + ":" + b, a + "/both"},
      {"both", b + ":" + a, b + "/both"},
      {"folder-named", a + ":" + b, b + "/folder-named"},
      {"not-executable", a + ":" + b, b + "/not-executable"},
      {"not-executable", a, none},
      {"group-execute-only", a + ":" + b, a + "/group-execute-only"},
      {"link", a + ":" + b, a + "/link"},
      {"dangling", a + ":" + b, b + "/dangling"},
      {"missing", a + ":" + b, none},
      // An empty entry stands for the current folder, wherever it is.
      {"in-current", ":" + b, "./in-current"},
      {"in-current", a + "::" + b, "./in-current"},
      {"in-current", a + ":", "./in-current"},
      {"both", ":" + b, b + "/both"},
      // No entry at all is not the current folder.
      {"in-current", "", none},
      // A name with "/" is taken as it is, to fail at the start if need be.
      {"sub/missing", a, "sub/missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.path_list);
    auto found = FindCommand(c.name, c.path_list);
    if (c.found.empty()) {
      ASSERT_TRUE(found.is_error());
      EXPECT_EQ(found.error().code(), ENOENT);
    } else {
      ASSERT_FALSE(found.is_error()) << found.error().Text();
      EXPECT_EQ(*found, c.found);
    }
  }
}

TEST(RunCommandTest, PassesEachArgumentAsItIsWithTheEnvironmentAndNullStreams) {
  FakeCommands fakes;
  // The shell applies a redirection to itself, so its streams are read in a
  // command substitution, which leaves them alone.
  fakes.Add("fake",
            "streams=$(/usr/bin/readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
            "printf '%s\\n' \"$streams\" > '" +
                fakes.folder().Path("streams") + "'\nprintf '%s' \"$BZ_TEST_MARK\" > '" +
                fakes.folder().Path("mark") + "'");
  ::setenv("BZ_TEST_MARK", "inherited", 1);
  const std::string_view arguments[] = {"", "two words", "$HOME *", "it's \"q\" \\ `x`", ";exit 7"};

  auto end = RunCommand("fake", arguments, Output::kDiscard);
  ::unsetenv("BZ_TEST_MARK");

  ASSERT_FALSE(end.is_error()) << end.error().Text();
  EXPECT_TRUE(end->Succeeded());
  EXPECT_FALSE(end->AsResult("fake").is_error());
  EXPECT_EQ(fakes.Arguments("fake"),
            std::vector<std::string>(std::begin(arguments), std::end(arguments)));
  EXPECT_EQ(fakes.folder().ReadFile("streams"), "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_EQ(fakes.folder().ReadFile("mark"), "inherited");
}

TEST(RunCommandTest, CapturesStandardOutputToItsEnd) {
  FakeCommands fakes;
  // More than a pipe holds, so the command blocks unless the output is read
  // while it runs.
  fakes.Add("fake",
            "printf 'first\\n'\n/usr/bin/head -c 300000 /dev/zero\n"
            "out=$(/usr/bin/readlink /proc/$$/fd/1)\nprintf '%s' \"$out\" > '" +
                fakes.folder().Path("stdout") + "'\nprintf 'last\\n'");

  auto end = RunCommand("fake", {}, Output::kCapture);

  ASSERT_FALSE(end.is_error()) << end.error().Text();
  EXPECT_TRUE(end->Succeeded());
  EXPECT_EQ(end->output, "first\n" + std::string(300000, '\0') + "last\n");
  EXPECT_EQ(fakes.folder().ReadFile("stdout").rfind("pipe:", 0), 0u);
}

TEST(RunCommandTest, TellsARunFailureFromAStartFailure) {
  FakeCommands fakes;
  fakes.Add("exits-3", "exit 3");
  fakes.Add("killed", "kill -KILL $$");
  fakes.folder().WriteFile("not-a-program",
                           "\x7f"
                           "ELF but not really");
  ::chmod(fakes.folder().Path("not-a-program").c_str(), 0755);
  const std::string_view with_nul[] = {std::string_view("a\0b", 3)};

  struct Case {
    std::string name;
    std::span<const std::string_view> arguments;
    std::string run_failure;  // empty when it must fail to start
  };
  const Case cases[] = {
      {"exits-3", {}, "exits-3 exited with status 3"},
      {"killed", {}, "killed ended by signal 9"},
      {"missing", {}, ""},
      {"not-a-program", {}, ""},
      {"exits-3", with_nul, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Output output : {Output::kDiscard, Output::kCapture}) {
      auto end = RunCommand(c.name, c.arguments, output);
      if (c.run_failure.empty()) {
        EXPECT_TRUE(end.is_error());
        continue;
      }
      ASSERT_FALSE(end.is_error()) << end.error().Text();
      EXPECT_FALSE(end->Succeeded());
      auto result = end->AsResult(c.name);
      ASSERT_TRUE(result.is_error());
      EXPECT_EQ(result.error().Text(), c.run_failure);
    }
    // A command that starts counts for StartCommand, whatever its end.
    EXPECT_EQ(StartCommand(c.name, c.arguments).is_error(), c.run_failure.empty());
  }
  EXPECT_FALSE(fakes.Ran("not-a-program"));
}

TEST(StartCommandTest, ReturnsWhileTheCommandRunsAndLeavesNoChildBehind) {
  FakeCommands fakes;
  const std::string gate = fakes.folder().Path("gate");
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // The command waits at the gate until the test lets go of its end, on every
  // way out of the test. It says when it holds the gate open: were the test
  // to let go before that, its open would wait for a writer forever.
  UniqueFd gate_end(::open(gate.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(gate_end.valid());
  fakes.Add("fake", "exec 3< '" + gate + "'\n: > '" + fakes.folder().Path("at-gate") +
                        "'\nread line <&3\n: > '" + fakes.folder().Path("finished") + "'");
  const std::string_view arguments[] = {"https://example.com/a b?c=\"d\"&e=f"};

  ASSERT_FALSE(StartCommand("fake", arguments).is_error());

  ASSERT_TRUE(fakes.WaitUntilRan("fake"));
  ASSERT_TRUE(fakes.WaitForFile("at-gate"));
  EXPECT_EQ(fakes.Arguments("fake"), std::vector<std::string>{std::string(arguments[0])});
  EXPECT_FALSE(fakes.folder().Exists("finished"));
  // Not a child of this process even while it runs: nothing to reap, ever.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  gate_end.Reset();
  EXPECT_TRUE(fakes.WaitForFile("finished"));
}

}  // namespace
}  // namespace bz
