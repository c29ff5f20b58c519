// The init exchange and the layers: what the page receives, in which order,
// and that a call runs once however often the page posted "init".
#include "bridge/bridge_layer.h"

#include <gtest/gtest.h>

#include "app/handle_rpc.h"
#include "app/method_table.h"
#include "bridge/record_json.h"
#include "bridge/stub_script.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

// Gives each test a fresh global record and puts the old one back afterwards, so a change to api
// does not leak into the next test. scoped_ is built from window_, so window_ has to be declared
// first.
class BridgeLayerTest : public ::testing::Test {
 protected:
  BridgeLayerTest() : window_(handleRPC), scoped_(window_) {
    saved_ = api;
    api = StartValues("linux");
    api.DataPath = "/nonexistent-home/.local/share/BrenikZarp/";
  }
  ~BridgeLayerTest() override { api = saved_; }

  // Built from api as it is at the time of the call, so a test that changes the record must do so
  // before asking for the expected text.
  std::string Sync() const { return DataSyncStatement("api", api); }
  std::string Stubs() const { return StubScript("api", MakeMethodTable()); }

  test::RecordingWindow window_;
  test::ScopedWindow scoped_;
  SysAPI saved_;
};

// "WriteFile" with an empty name sends no statement of its own, so each taken
// call shows as exactly one data sync.
const std::string kSilentCall = R"({"scope":"api","method":"WriteFile","params":["","x",false]})";

// Deliver only queues the text; the three statements appear once the scheduled turn runs.
TEST_F(BridgeLayerTest, InitInstallsStubsThenSyncsThenCallsInit) {
  window_.Deliver("init");
  EXPECT_TRUE(window_.statements.empty()) << "the reaction runs in a later turn";
  window_.RunScheduled();
  EXPECT_EQ(window_.statements, (std::vector<std::string>{Stubs(), Sync(), "init()"}));
}

TEST_F(BridgeLayerTest, CallBeforeTheFirstInitIsDropped) {
  window_.Post(kSilentCall);
  EXPECT_TRUE(window_.statements.empty());
}

// Each "init" repeats the whole exchange, yet the call afterwards gives one sync rather than two,
// which shows that only one layer ran it.
TEST_F(BridgeLayerTest, EachCallRunsOnceWhateverTheNumberOfLayers) {
  window_.Post("init");
  window_.Post("init");
  EXPECT_EQ(window_.statements,
            (std::vector<std::string>{Stubs(), Sync(), "init()", Stubs(), Sync(), "init()"}));
  window_.statements.clear();
  window_.Post(kSilentCall);
  EXPECT_EQ(window_.statements, (std::vector<std::string>{Sync()}));
}

// Case, spaces, quotes and a trailing newline all count: the text must equal init byte for byte.
TEST_F(BridgeLayerTest, OnlyTheExactInitTextStartsTheExchange) {
  for (const char* text : {"Init", " init", "init ", "\"init\"", "INIT", "init\n", ""})
    window_.Post(text);
  EXPECT_TRUE(window_.statements.empty());
}

// The first text has two parameters where kSilentCall has three, the second names another scope,
// and the last two are no call at all.
TEST_F(BridgeLayerTest, UntakenTextsReachNoOperationAndSendNothing) {
  window_.Post("init");
  window_.statements.clear();
  for (const char* text : {R"({"scope":"api","method":"WriteFile","params":["a.txt","hi"]})",
                           R"({"scope":"x","method":"OpenDataFolder"})", "not json", "[]"})
    window_.Post(text);
  EXPECT_TRUE(window_.statements.empty());
}

// The record is changed directly, between the exchange and the call, so the new value can only
// come from a sync built after that. The "<" arrives as a JSON escape.
TEST_F(BridgeLayerTest, TheSyncCarriesTheRecordAsItIsAfterTheCall) {
  window_.Post("init");
  api.FileList = "changed<";
  window_.statements.clear();
  window_.Post(kSilentCall);
  ASSERT_EQ(window_.statements.size(), 1u);
  EXPECT_NE(window_.statements[0].find("\"FileList\":\"changed\\u003c\""), std::string::npos);
}

}  // namespace
}  // namespace bz
