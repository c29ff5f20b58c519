// The window hands the value of a large FileData assignment or data sync to
// the page apart from its statement: the value read from the statement is
// what the page would get from it, and the statement comes back from the
// value byte for byte.
#include "platform/gtk/value_statements.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/record_json.h"
#include "bridge/sys_api.h"
#include "common/script_literal.h"

namespace bz {
namespace {

// `piece` as often as makes a statement large for any piece of this file.
std::string Large(std::string_view piece) {
  std::string text;
  for (std::size_t i = 0; i < kLargeStatement; i += 8)
    text.append(piece);
  return text;
}

TEST(ValueStatementsTest, FileDataAssignmentGivesTheTextItsLiteralDoes) {
  // Every class the literal escapes; invalid bytes, which it writes as U+FFFD.
  const std::string piece = std::string("a\\b'c\"d\ne\rf\u2028g\u2029h") + '\0' + "i\xff\xc0\x80j";
  const std::string statement =
      ScriptStatement("api.data.FileData = '", Large(piece), Quote::Single, "';");
  std::optional<StatementValue> value = ReadStatementValue(statement);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->form, ValueForm::kFileData);
  const std::string valid =
      std::string("a\\b'c\"d\ne\rf\u2028g\u2029h") + '\0' + "i\ufffd\ufffd\ufffdj";
  // Compared as truth values: a failure would print megabytes.
  EXPECT_TRUE(value->value == Large(valid));
  EXPECT_TRUE(StatementOf(value->form, value->value) == statement);
}

TEST(ValueStatementsTest, DataSyncGivesTheRecordsJson) {
  SysAPI record;
  record.DataPath = "/home/me/.local/share/BrenikZarp/";
  record.FileData = Large("<&> \u2028 \xff \"q\" \\ \n");
  const std::string statement = DataSyncStatement("api", record);
  std::optional<StatementValue> value = ReadStatementValue(statement);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->form, ValueForm::kDataSync);
  EXPECT_TRUE(value->value == RecordJson(record));
  EXPECT_TRUE(StatementOf(value->form, value->value) == statement);
}

TEST(ValueStatementsTest, OtherStatementsAreEvaluatedAsTheyAre) {
  const std::string large = Large("x");
  const std::string cases[] = {
      // Small ones, whatever their form.
      "api.data.FileData = 'small';",
      "api.data={};if(api.render){api.render({});}",
      // Large ones of other forms.
      "api.data.FileList=\"" + large + "\";",
      "api.data.FileData = '" + large + "'; evil()'';",
      "api.data.FileData = '" + large + "\\x41';",
      "api.data=" + large + ";if(api.render){api.render(" + large + "y);}",
      "api.data=" + large + "a;if(api.render){api.render(b" + large + ");}",
  };
  for (const std::string& statement : cases)
    EXPECT_FALSE(ReadStatementValue(statement)) << statement.substr(0, 40);
}

}  // namespace
}  // namespace bz
