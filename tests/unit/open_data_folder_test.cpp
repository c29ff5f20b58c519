#include "desktop/open_data_folder.h"

#include <signal.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/process_values.h"
#include "tests/unit/fake_commands.h"

namespace bz {
namespace {

using test::FakeCommands;

// Sets `openCmd` while the object lives.
class ScopedOpenCmd {
 public:
  explicit ScopedOpenCmd(std::string command) : saved_(std::exchange(openCmd, command)) {}
  ~ScopedOpenCmd() { openCmd = saved_; }
  ScopedOpenCmd(const ScopedOpenCmd&) = delete;
  ScopedOpenCmd& operator=(const ScopedOpenCmd&) = delete;

 private:
  std::string saved_;
};

TEST(OpenDataFolderTest, RunsTheOpenCommandOnThePathAndWaitsForItsOutcome) {
  const std::string path = "/home/me/.local/share/Brenik Zarp \"x\"/";
  struct Case {
    std::string answer;  // the fake's body; empty for no fake at all
    bool succeeds;
  };
  const Case cases[] = {{"exit 0", true}, {"exit 1", false}, {"kill -TERM $$", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    FakeCommands fakes;
    ScopedOpenCmd open_cmd("xdg-open");
    if (!c.answer.empty())
      fakes.Add("xdg-open", c.answer);

    auto opened = DoOpenShellWindow(path);

    EXPECT_EQ(opened.is_error(), !c.succeeds);
    if (!c.answer.empty()) {
      EXPECT_EQ(fakes.Arguments("xdg-open"), std::vector<std::string>{path});
    }
  }
}

// Closing the window while the open command runs (one that waits for the
// file manager it started) ends the wait, so the program can end; the command
// itself, and the folder it opens, stay.
TEST(OpenDataFolderTest, TheStopFlagEndsTheWaitAndLeavesTheCommandRunning) {
  FakeCommands fakes;
  ScopedOpenCmd open_cmd("xdg-open");
  fakes.Add("xdg-open", "echo $$ > '" + fakes.folder().Path("pid") + ".part' && /bin/mv '" +
                            fakes.folder().Path("pid") + ".part' '" + fakes.folder().Path("pid") +
                            "'\nexec /bin/sleep 120");
  StopFlag stop;
  std::thread closer([&] {
    if (fakes.WaitForFile("pid"))
      stop.Set();
  });
  auto started = std::chrono::steady_clock::now();
  auto opened = DoOpenShellWindow("/data/", &stop);
  closer.join();
  EXPECT_TRUE(opened.is_error());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));

  const pid_t pid = std::stoi(fakes.folder().ReadFile("pid"));
  EXPECT_EQ(::kill(pid, 0), 0) << "the open command was ended";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace bz
