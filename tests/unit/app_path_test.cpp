/*
 * Checks that AppPathFor joins a home folder and a suffix into a path whether or not the folder
 * exists, and hands back beside it the error that looking at the folder gave. When the home itself
 * is an error, the path is empty and that error is passed on.
 */
#include "common/app_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/unit/test_support.h"

namespace bz {
namespace {

constexpr std::string_view kSuffix = "/.local/share/BrenikZarp/";

TEST(AppPath, TellsWhetherTheFolderExistsWithoutChangingThePath) {
  test::TempFolder home;
  const std::string expected = home.path() + std::string(kSuffix);

  AppPath missing = AppPathFor(home.path(), kSuffix);
  EXPECT_EQ(missing.path, expected);
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(missing.error->code(), ENOENT);

  // Writing a file inside makes the folder exist, so the same call now gives the same path without
  // an error.
  home.WriteFile(".local/share/BrenikZarp/x", "");
  AppPath present = AppPathFor(home.path(), kSuffix);
  EXPECT_EQ(present.path, expected);
  EXPECT_FALSE(present.error);

  // A file at a parent's place: the path as ever, and the status read's error.
  test::TempFolder other;
  other.WriteFile(".local", "a file");
  AppPath blocked = AppPathFor(other.path(), kSuffix);
  EXPECT_EQ(blocked.path, other.path() + std::string(kSuffix));
  ASSERT_TRUE(blocked.error);
  EXPECT_EQ(blocked.error->code(), ENOTDIR);
}

TEST(AppPath, KeepsTheHomeAsRecordedAndIsEmptyWithoutARecord) {
  // The home's own slash stays, so two slashes meet. The error is left unchecked, since whether
  // this folder exists depends on the machine.
  AppPath slash = AppPathFor(std::string("/var/tmp/"), kSuffix);
  EXPECT_EQ(slash.path, "/var/tmp//.local/share/BrenikZarp/");

  AppPath none = AppPathFor(Error::FromText("user: unknown userid 4242"), kSuffix);
  EXPECT_EQ(none.path, "");
  ASSERT_TRUE(none.error);
  EXPECT_EQ(none.error->Text(), "user: unknown userid 4242");
}

}  // namespace
}  // namespace bz
