/*
 * Runs the raw text a chooser prints through ChooserOutputToPath under two rules and compares the
 * path or the error. The colon rule drops all up to the first colon and turns later colons into
 * slashes, so "Disk:Users:me:Plug-Ins:\n" gives "/Users/me/Plug-Ins". The other rule wants text
 * that starts with a slash once trimmed. Blank output is an error under both.
 */
#include "desktop/chooser_output.h"

#include <gtest/gtest.h>

#include <string>

namespace bz {
namespace {

TEST(ChooserOutputTest, TurnsEachProfilesOutputIntoAnAbsolutePath) {
  // An empty path can stand for failure because the shortest good result here is "/", never "".
  const std::string failed;
  struct Case {
    ChooserOutput rule;
    std::string output;
    std::string path;  // empty for a failed choice
  };
  const Case cases[] = {
      {ChooserOutput::kVolumeColonPath, "Disk:Users:me:Plug-Ins:\n", "/Users/me/Plug-Ins"},
      {ChooserOutput::kVolumeColonPath, "Disk:", "/"},
      {ChooserOutput::kVolumeColonPath, "alias Macintosh HD:Users:me:\r\n", "/Users/me"},
      {ChooserOutput::kVolumeColonPath, " \tDisk:a\\b\"c:\n", "/a\\b\"c"},
      {ChooserOutput::kVolumeColonPath, "Disk::Users::me", "/Users/me"},
      {ChooserOutput::kVolumeColonPath, "Disk:::", "/"},
      {ChooserOutput::kVolumeColonPath, "Disk", "/"},
      {ChooserOutput::kVolumeColonPath, "\n \t", failed},
      {ChooserOutput::kVolumeColonPath, "", failed},
      {ChooserOutput::kAbsolutePath, "/home/me/x/\n", "/home/me/x"},
      {ChooserOutput::kAbsolutePath, "/\n", "/"},
      {ChooserOutput::kAbsolutePath, "/tmp/a\\b\"c/\n", "/tmp/a\\b\"c"},
      {ChooserOutput::kAbsolutePath, "//a//b/./c/../d/", "/a/b/d"},
      {ChooserOutput::kAbsolutePath, "/..", "/"},
      {ChooserOutput::kAbsolutePath, "  /a b/ \n", "/a b"},
      {ChooserOutput::kAbsolutePath, "relative/x\n", failed},
      {ChooserOutput::kAbsolutePath, "~/x\n", failed},
      {ChooserOutput::kAbsolutePath, "Disk:Users:me:\n", failed},
      {ChooserOutput::kAbsolutePath, "\n", failed},
      {ChooserOutput::kAbsolutePath, "", failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    auto path = ChooserOutputToPath(c.rule, c.output);
    if (c.path.empty()) {
      EXPECT_TRUE(path.is_error());
    } else {
      // ASSERT leaves the test here, so *path is not read from a result that holds an error.
      ASSERT_FALSE(path.is_error()) << path.error().Text();
      EXPECT_EQ(*path, c.path);
    }
  }
}

}  // namespace
}  // namespace bz
