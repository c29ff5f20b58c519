/*
 * Checks path handling that works on text alone: the tables hand literal strings to CleanPath,
 * JoinPath and IsInsideFolder and create no files, so no result can depend on what exists on disk.
 * JoinPath cleans what it joins, and IsInsideFolder must see through ".." in the same way.
 */
#include "common/path.h"

#include <gtest/gtest.h>

namespace bz {
namespace {

// A ".." removes the part before it. In "a/../.." the first removes "a" and the second, with
// nothing left to remove, stays; directly under "/" it is dropped instead, so "/../a" gives "/a".
TEST(CleanPath, FollowsTheLexicalRules) {
  struct Case {
    const char* path;
    const char* cleaned;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a//b", "a/b"},
      {"a/./b/.", "a/b"},
      {"a/b/", "a/b"},
      {"a/b/..", "a"},
      {"a/../..", ".."},
      {"../../x", "../../x"},
      {"../a/..", ".."},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"a/..", "."},
      {"./", "."},
      {"abc/def/../../..", ".."},
      {"/x/Library/Application Support/BZ/", "/x/Library/Application Support/BZ"},
      {"//var//tmp//", "/var/tmp"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CleanPath(c.path), c.cleaned) << "path: " << c.path;
}

TEST(JoinPath, SkipsLeadingEmptyPartsAndCleans) {
  // Nothing to join gives "", not the "." that CleanPath makes of an empty path.
  EXPECT_EQ(JoinPath({}), "");
  EXPECT_EQ(JoinPath({"", ""}), "");
  EXPECT_EQ(JoinPath({"", "a"}), "a");
  EXPECT_EQ(JoinPath({"a", "", "b"}), "a/b");
  EXPECT_EQ(JoinPath({"/d/", "pack", "x/../y"}), "/d/pack/y");
  EXPECT_EQ(JoinPath({"/d/", "../x"}), "/x");
  EXPECT_EQ(JoinPath({"", "Users", "me", ""}), "Users/me");
}

TEST(IsInsideFolder, AcceptsOnlyWhatLiesStrictlyInside) {
  struct Case {
    const char* folder;
    const char* path;
    bool inside;
  } cases[] = {
      {"/d/", "/d/a", true},   {"/d/", "/d/sub/../a", true}, {"/d/", "/d/", false},
      {"/d/", "/d/.", false},  {"/d/", "/d/..", false},      {"/d/", "/d/../d2/a", false},
      {"/d/", "/dx/a", false}, {"/h//d/", "/h//d/a", true},  {"", "a", false},
      {"", "/a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsInsideFolder(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

}  // namespace
}  // namespace bz
