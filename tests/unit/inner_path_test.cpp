/*
 * Checks how an archive entry's name becomes a path below the data folder. Names with "_at_" lose
 * their first element and have their elements listed; the others lose "demo/" and go below the
 * archive's name without ".zip". TargetPath then joins the result to the folder.
 */
#include "fileops/unzip/inner_path.h"

#include <gtest/gtest.h>

namespace bz {
namespace {

TEST(InnerPathTest, AtRuleDropsTheFirstElementAndListsThemAll) {
  struct Case {
    const char* name;
    const char* list;
    const char* inner;
  };
  // The list keeps empty elements where the path drops them: "x_at_//a//b/" lists two spaces
  // around "a", but its path is "a/b".
  const Case cases[] = {
      {"Tool_at_2/Contents/Info.plist", "[Tool_at_2 Contents Info.plist]", "Contents/Info.plist"},
      {"a/b_at_c/d", "[a b_at_c d]", "b_at_c/d"},
      {"Tool_at_2/", "[Tool_at_2 ]", ""},
      {"Tool_at_2", "[Tool_at_2]", ""},
      {"Tool_at_2//", "[Tool_at_2  ]", ""},
      {"x_at_//a//b/", "[x_at_  a  b ]", "a/b"},
      {"x_at_/../../etc", "[x_at_ .. .. etc]", "../../etc"},
      {"x_at_/./", "[x_at_ . ]", "."},
      {"/x_at_/a", "[ x_at_ a]", "x_at_/a"},
  };
  for (const Case& c : cases) {
    InnerPath inner = InnerPathOf(c.name, "pack.zip");
    ASSERT_TRUE(inner.element_list.has_value()) << c.name;
    EXPECT_EQ(*inner.element_list, c.list) << c.name;
    EXPECT_EQ(inner.path, c.inner) << c.name;
  }
}

TEST(InnerPathTest, DemoRuleGoesBelowTheArchiveStem) {
  struct Case {
    const char* name;
    const char* archive;
    const char* inner;
  };
  // "demo/" goes even from inside an element, so "ademo/b" gives "ab", while a bare "demo" stays.
  // ".." is resolved after the stem is put in front: "pack/../../x" becomes "../x".
  const Case cases[] = {
      {"demo/Tool.bundle/x", "pack.zip", "pack/Tool.bundle/x"},
      {"x/demo/y", "pack.zip", "pack/x/y"},
      {"demodemo//x", "pack.zip", "pack/demo/x"},
      {"ademo/b", "pack.zip", "pack/ab"},
      {"demo", "pack.zip", "pack/demo"},
      {"f", "pack.beta.zip", "pack.beta/f"},
      {"f", "dir.d/pack", "dir.d/pack/f"},
      {"f", "downloads/p.zip", "downloads/p/f"},
      {"f", ".zip", "f"},
      {"", ".zip", ""},
      {"../../x", "pack.zip", "../x"},
      {"/abs", "pack.zip", "pack/abs"},
      {"a\\b", "pack.zip", "pack/a\\b"},
  };
  for (const Case& c : cases) {
    InnerPath inner = InnerPathOf(c.name, c.archive);
    EXPECT_FALSE(inner.element_list.has_value()) << c.name;
    EXPECT_EQ(inner.path, c.inner) << c.name << " in " << c.archive;
  }
}

TEST(InnerPathTest, TargetJoinsTheDataFolder) {
  EXPECT_EQ(TargetPath("/h/D/", "pack/x"), "/h/D/pack/x");
  EXPECT_EQ(TargetPath("/h/D/", ""), "/h/D");
  EXPECT_EQ(TargetPath("/h/D/", "../x"), "/h/x");
  EXPECT_EQ(TargetPath("", "pack/x"), "pack/x");
  EXPECT_EQ(TargetPath("", ""), ".");
}

}  // namespace
}  // namespace bz
