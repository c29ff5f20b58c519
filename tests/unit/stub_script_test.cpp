#include "bridge/stub_script.h"

#include <gtest/gtest.h>

#include "app/method_table.h"

namespace bz {
namespace {

TEST(MethodTable, ListsTheOperationsInByteOrderWithTheirParameters) {
  const std::vector<MethodEntry> table = MakeMethodTable();
  const char* names[] = {"MoveFile",      "OpenBrowser", "OpenDataFolder", "PromptForFolder",
                         "ReadDirectory", "ReadFile",    "UnzipFile",      "WriteFile"};
  const std::size_t counts[] = {2, 1, 0, 0, 1, 1, 1, 3};
  ASSERT_EQ(table.size(), 8u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, names[i]);
    EXPECT_EQ(table[i].params.size(), counts[i]);
    if (i > 0) {
      EXPECT_LT(table[i - 1].name, table[i].name);
    }
  }
  EXPECT_EQ(table[7].script_name, "writeFile");
  EXPECT_EQ(table[7].params[2], ParamType::Boolean);
}

TEST(StubScript, IsTheFixedTextForTheEightOperations) {
  const std::string script = StubScript("api", MakeMethodTable());
  EXPECT_EQ(script.size(), 1105u);
  EXPECT_TRUE(
      script.starts_with("\nif (typeof api === 'undefined') {\n\tapi = {};\n}\n\napi.moveFile"));
  const std::string write_block =
      "\napi.writeFile = function(a0,a1,a2) {\n"
      "\twindow.external.invoke(JSON.stringify({scope: \"api\", method: \"WriteFile\", "
      "params: [a0,a1,a2]}));\n};\n";
  EXPECT_NE(script.find(write_block), std::string::npos);
  EXPECT_NE(script.find("api.openDataFolder = function() {\n"), std::string::npos);
  EXPECT_EQ(script.substr(script.size() - 5), "\n};\n\n");
}

}  // namespace
}  // namespace bz
