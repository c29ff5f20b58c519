/*
 * Pins what MakeMethodTable builds: eight operations in strictly rising order by name, the
 * parameter count of each, and the script name and third parameter type of the last one.
 */
#include "app/method_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace bz {
namespace {

TEST(MethodTable, ListsTheOperationsInByteOrderWithTheirParameters) {
  const std::vector<MethodEntry> table = MakeMethodTable();
  const char* names[] = {"MoveFile",      "OpenBrowser", "OpenDataFolder", "PromptForFolder",
                         "ReadDirectory", "ReadFile",    "UnzipFile",      "WriteFile"};
  const std::size_t counts[] = {2, 1, 0, 0, 1, 1, 1, 3};
  // Stops the test on another size, since the loop indexes both arrays by table position.
  ASSERT_EQ(table.size(), 8u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, names[i]);
    EXPECT_EQ(table[i].params.size(), counts[i]);
    if (i > 0) {
      EXPECT_LT(table[i - 1].name, table[i].name);
    }
  }
  EXPECT_EQ(table[7].script_name, "writeFile");
  EXPECT_EQ(table[7].params[2], ParamType::kBoolean);
}

}  // namespace
}  // namespace bz
