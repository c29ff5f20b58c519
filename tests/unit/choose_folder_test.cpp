/*
 * Checks where a folder chooser opens and who gets to show it. A window that says it has a chooser
 * is asked directly, with the title and the start folder, and its answer or error is the result.
 * For other windows the profile's command runs and its output becomes the path. Fake commands
 * stand in for the real ones, so no dialog opens.
 */
#include "desktop/choose_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/user_database.h"
#include "tests/unit/fake_commands.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

using test::FakeCommands;
using test::TempFolder;

// A window with a folder chooser of its own, which records what it was asked
// and answers as told.
class ChoosingWindow final : public Window {
 public:
  ChoosingWindow() : Window(MessageHandler{}) {}

  // An error until a test sets a path, so a choice counts as cancelled by default.
  ErrorOr<std::string> answer = Error::FromText("cancelled");
  std::vector<std::pair<std::string, std::string>> asked;

 protected:
  void SetTitleImpl(std::string_view) override {}
  void EvalImpl(std::string) override {}
  void EvalAndWaitImpl(std::string) override {}
  // Drops the function: nothing scheduled on this window ever runs.
  void DispatchImpl(std::function<void()>) override {}
  void RunImpl() override {}
  void ExitImpl() override {}
  // This answer is what sends ChooseFolder to the window instead of to the command.
  bool HasFolderChooserImpl() const override { return true; }
  ErrorOr<std::string> ChooseFolderImpl(std::string_view title,
                                        std::string_view start_folder) override {
    asked.emplace_back(title, start_folder);
    return answer;
  }
};

// The last folder is used only while it is an existing folder with an absolute path. An empty
// value, a vanished folder, a plain file and a relative name all lead to the home.
TEST(ChooseFolderTest, OpensOnTheFolderChosenLastWhileItIsOneElseOnTheHome) {
  const ErrorOr<std::string>& home = HomeDirectory();
  ASSERT_FALSE(home.is_error()) << home.error().Text();
  TempFolder folder;
  folder.WriteFile("a file", "x");
  struct Case {
    std::string last_chosen;
    std::string start;
  };
  const Case cases[] = {
      {folder.path(), folder.path()},
      {"/", "/"},
      {"", home.value()},
      {folder.Path("gone since"), home.value()},
      {folder.Path("a file"), home.value()},
      {"relative", home.value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_chosen);
    EXPECT_EQ(ChooserStartFolder(c.last_chosen), c.start);
  }
}

TEST(ChooseFolderTest, AWindowWithAChooserOfItsOwnIsAskedAndNoCommandRuns) {
  FakeCommands fakes;
  // The command would succeed with a different path, so the result shows which of the two was
  // used.
  fakes.Add("zenity", "printf '/from/the/command\\n'");
  TempFolder folder;
  ChoosingWindow window;
  window.answer = std::string("/picked");

  auto chosen = ChooseFolder(window, kLinuxProfile, folder.path());

  ASSERT_FALSE(chosen.is_error()) << chosen.error().Text();
  EXPECT_EQ(*chosen, "/picked");
  ASSERT_EQ(window.asked.size(), 1u);
  EXPECT_EQ(window.asked[0].first, "Choose folder");
  EXPECT_EQ(window.asked[0].second, folder.path());
  EXPECT_FALSE(fakes.Ran("zenity"));

  // The window's error is final: falling back to the command would have given a path here.
  window.answer = Error::FromText("cancelled");
  EXPECT_TRUE(ChooseFolder(window, kLinuxProfile, folder.path()).is_error());
}

TEST(ChooseFolderTest, AWindowWithoutAChooserLeavesTheChoiceToTheProfilesCommand) {
  FakeCommands fakes;
  // The output ends in a slash and a newline, and the expected path has neither.
  fakes.Add("zenity", "printf '/from/the/command/\\n'");
  test::RecordingWindow window;

  auto chosen = ChooseFolder(window, kLinuxProfile, "");

  ASSERT_FALSE(chosen.is_error()) << chosen.error().Text();
  EXPECT_EQ(*chosen, "/from/the/command");
  EXPECT_TRUE(fakes.Ran("zenity"));
}

}  // namespace
}  // namespace bz
