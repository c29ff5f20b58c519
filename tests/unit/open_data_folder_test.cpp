#include "desktop/open_data_folder.h"

#include <gtest/gtest.h>

#include <string>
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

TEST(OpenShellWindowTest, RunsTheOpenCommandOnThePathAndWaitsForItsOutcome) {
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

}  // namespace
}  // namespace bz
