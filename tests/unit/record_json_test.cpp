/*
 * Pins the exact bytes of the JSON written for a record and of the script statement that carries
 * it. One sample record and its expected text serve the small cases; the large case builds its
 * expectation from RecordJson itself, so it checks only the framing and completeness.
 */
#include "bridge/record_json.h"

#include <gtest/gtest.h>

namespace bz {
namespace {

// Only DataPath is set here; the system name, the empty texts and version 8 expected below come
// from StartValues, so changing those means changing kExampleJson too.
SysAPI ExampleRecord() {
  SysAPI record = StartValues("darwin");
  record.DataPath = "/Users/me/Library/Application Support/BrenikZarp/";
  return record;
}

constexpr const char* kExampleJson =
    "{\"DataPath\":\"/Users/me/Library/Application Support/BrenikZarp/\","
    "\"OperativeSystem\":\"darwin\",\"FileList\":\"\",\"ChosenFolder\":\"\",\"FileData\":\"\","
    "\"Version\":8}";

TEST(RecordJson, WritesTheFieldsInOrderWithNoWhiteSpace) {
  EXPECT_EQ(RecordJson(ExampleRecord()), kExampleJson);
}

TEST(RecordJson, EscapesEveryTextFieldAndWritesNegativeVersions) {
  SysAPI record = ExampleRecord();
  record.FileList = "a<b>&c";
  record.ChosenFolder = "/x\"y\\z";
  record.FileData = "\n\t\b\xE2\x80\xA8/\xFF\xEF\xBF\xBD";
  record.Version = -12;
  EXPECT_EQ(RecordJson(record),
            "{\"DataPath\":\"/Users/me/Library/Application Support/BrenikZarp/\","
            "\"OperativeSystem\":\"darwin\",\"FileList\":\"a\\u003cb\\u003e\\u0026c\","
            "\"ChosenFolder\":\"/x\\\"y\\\\z\","
            "\"FileData\":\"\\n\\t\\u0008\\u2028/\\ufffd\xEF\xBF\xBD\",\"Version\":-12}");
}

TEST(DataSyncStatement, CarriesTheRecordTwice) {
  const std::string j = kExampleJson;
  EXPECT_EQ(DataSyncStatement("api", ExampleRecord()),
            "api.data=" + j + ";if(api.render){api.render(" + j + ");}");
}

TEST(DataSyncStatement, HoldsALargeFieldWhole) {
  SysAPI record = ExampleRecord();
  record.FileData.assign(3 << 20, 'q');
  record.FileData[1 << 20] = '<';
  const std::string j = RecordJson(record);
  const std::string statement = DataSyncStatement("api", record);
  // 9 is the length of "api.data=", 27 that of ";if(api.render){api.render(" and 3 that of ");}".
  EXPECT_EQ(statement.size(), 9 + j.size() + 27 + j.size() + 3);
  EXPECT_EQ(statement.substr(9, j.size()), j);
  EXPECT_EQ(statement.substr(9 + j.size() + 27, j.size()), j);
}

}  // namespace
}  // namespace bz
