#include "desktop/chooser_output.h"

#include <gtest/gtest.h>

#include <string>

namespace bz {
namespace {

TEST(ChooserOutputTest, TurnsEachProfilesOutputIntoAnAbsolutePath) {
  const std::string failed;
  struct Case {
    ChooserOutput rule;
    std::string output;
    std::string path;  // empty for a failed choice
  };
  const Case cases[] = {
      {ChooserOutput::VolumeColonPath, "Disk:Users:me:Plug-Ins:\n", "/Users/me/Plug-Ins"},
      {ChooserOutput::VolumeColonPath, "Disk:", "/"},
      {ChooserOutput::VolumeColonPath, "alias Macintosh HD:Users:me:\r\n", "/Users/me"},
      {ChooserOutput::VolumeColonPath, " \tDisk:a\\b\"c:\n", "/a\\b\"c"},
      {ChooserOutput::VolumeColonPath, "Disk::Users::me", "/Users/me"},
      {ChooserOutput::VolumeColonPath, "Disk:::", "/"},
      {ChooserOutput::VolumeColonPath, "Disk", "/"},
      {ChooserOutput::VolumeColonPath, "\n \t", failed},
      {ChooserOutput::VolumeColonPath, "", failed},
      {ChooserOutput::AbsolutePath, "/home/me/x/\n", "/home/me/x"},
      {ChooserOutput::AbsolutePath, "/\n", "/"},
      {ChooserOutput::AbsolutePath, "/tmp/a\\b\"c/\n", "/tmp/a\\b\"c"},
      {ChooserOutput::AbsolutePath, "//a//b/./c/../d/", "/a/b/d"},
      {ChooserOutput::AbsolutePath, "/..", "/"},
      {ChooserOutput::AbsolutePath, "  /a b/ \n", "/a b"},
      {ChooserOutput::AbsolutePath, "relative/x\n", failed},
      {ChooserOutput::AbsolutePath, "~/x\n", failed},
      {ChooserOutput::AbsolutePath, "Disk:Users:me:\n", failed},
      {ChooserOutput::AbsolutePath, "\n", failed},
      {ChooserOutput::AbsolutePath, "", failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    auto path = ChooserOutputToPath(c.rule, c.output);
    if (c.path.empty()) {
      EXPECT_TRUE(path.is_error());
    } else {
      ASSERT_FALSE(path.is_error()) << path.error().Text();
      EXPECT_EQ(*path, c.path);
    }
  }
}

}  // namespace
}  // namespace bz
