#include "platform/gtk/policy/start_folder.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <iterator>
#include <string>

namespace bz {
namespace {

// The served-document table, which the relay's test reads too: for each start
// address, its folder and whether each document is served and shares the
// start page's origin.
rapidjson::Document ServedDocuments() {
  std::ifstream file(BZ_TEST_DATA_DIR "/served_documents.json", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  rapidjson::Document table;
  table.Parse(text.c_str(), text.size());
  return table;
}

TEST(StartFolder, ServesOnlyTheStartOriginUnderTheStartFolder) {
  const rapidjson::Document table = ServedDocuments();
  ASSERT_FALSE(table.HasParseError());
  ASSERT_TRUE(table.IsObject() && table.HasMember("starts") && table["starts"].IsArray());
  int count = 0;
  for (const auto& start : table["starts"].GetArray()) {
    const StartFolder folder(start["start"].GetString());
    SCOPED_TRACE(start["start"].GetString());
    EXPECT_EQ(folder.path(), start["folder"].GetString());
    for (const auto& document : start["documents"].GetArray()) {
      const char* address =
          document["address"].IsNull() ? nullptr : document["address"].GetString();
      SCOPED_TRACE(address != nullptr ? address : "(no address)");
      EXPECT_EQ(folder.Holds(address), document["served"].GetBool());
      EXPECT_EQ(folder.SharesOrigin(address), document["sharesOrigin"].GetBool());
      ++count;
    }
  }
  EXPECT_GT(count, 0);
}

TEST(StartFolder, TellsTheStartOriginInAnOriginHeader) {
  const StartFolder folder("http://127.0.0.1:8123/brenikzarp/index.html");
  EXPECT_TRUE(folder.IsOrigin("http://127.0.0.1:8123"));
  EXPECT_FALSE(folder.IsOrigin("http://localhost:8123"));
  EXPECT_FALSE(folder.IsOrigin("http://127.0.0.1:8124"));
  EXPECT_FALSE(folder.IsOrigin("https://127.0.0.1:8123"));
  EXPECT_FALSE(folder.IsOrigin("null"));
  EXPECT_FALSE(folder.IsOrigin(nullptr));
  EXPECT_TRUE(StartFolder("file:///opt/brenikzarp/index.html").IsOrigin("null"));
}

TEST(StartFolder, AnAddressThatDoesNotParseServesNothing) {
  const StartFolder folder("not an address");
  EXPECT_FALSE(folder.Holds("http://127.0.0.1:8123/brenikzarp/index.html"));
  EXPECT_FALSE(folder.SharesOrigin("http://127.0.0.1:8123/brenikzarp/index.html"));
  EXPECT_FALSE(folder.IsOrigin("http://127.0.0.1:8123"));
}

}  // namespace
}  // namespace bz
