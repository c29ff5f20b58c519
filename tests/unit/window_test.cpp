// The window's turns: posted texts are handled one at a time, in order, away
// from the UI thread, and a text posted while one is handled waits its turn.
#include "common/window/window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/handle_rpc.h"
#include "app/method_table.h"
#include "bridge/record_json.h"
#include "bridge/stub_script.h"
#include "common/window/value_statement.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

// A handler that records each text and the thread it ran on, and holds the
// text "hold" until released.
class HoldingHandler {
 public:
  void operator()(Window& window, const std::string& message) {
    std::unique_lock lock(mutex_);
    seen_.push_back(message);
    threads_.push_back(std::this_thread::get_id());
    if (message == "hold")
      released_.wait(lock, [this] { return released_flag_; });
    window.Eval("handled " + message);
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_flag_ = true;
    released_.notify_all();
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool released_flag_ = false;
  std::vector<std::string> seen_;
  std::vector<std::thread::id> threads_;
};

TEST(WindowTest, TextsPostedWhileOneIsHandledWaitTheirTurn) {
  HoldingHandler handler;
  test::RecordingWindow window(
      [&handler](Window& target, const std::string& message) { handler(target, message); });
  // Delivery returns at once although the first text's handling holds.
  window.Deliver("hold");
  window.Deliver("second");
  window.Deliver("third");
  EXPECT_LE(handler.seen().size(), 1u);
  EXPECT_TRUE(window.statements.empty());
  handler.Release();
  window.RunScheduled();
  EXPECT_EQ(handler.seen(), (std::vector<std::string>{"hold", "second", "third"}));
  EXPECT_EQ(window.statements,
            (std::vector<std::string>{"handled hold", "handled second", "handled third"}));
  for (std::thread::id thread : handler.threads())
    EXPECT_NE(thread, std::this_thread::get_id());
}

// An "init" posted right behind a call is handled only after the call's
// statements and data sync, and a call behind an "init" after its exchange.
TEST(WindowTest, InitNeverInterleavesWithACall) {
  SysAPI saved = api;
  api = StartValues("linux");
  api.DataPath = "/nonexistent-home/.local/share/BrenikZarp/";
  {
    test::RecordingWindow window(handleRPC);
    test::ScopedWindow scoped(window);
    const std::string call = R"({"scope":"api","method":"WriteFile","params":["","x",false]})";
    for (const char* text : {"init", call.c_str(), "init", call.c_str()})
      window.Deliver(text);
    window.RunScheduled();
    const std::string stubs = StubScript("api", MakeMethodTable());
    const std::string sync = DataSyncStatement("api", api);
    EXPECT_EQ(window.statements,
              (std::vector<std::string>{stubs, sync, "init()", sync, stubs, sync, "init()", sync}));
  }
  api = saved;
}

// A text's statements go only to the document it came from: from the moment a
// new document may replace the page, nothing issued for a text of the earlier
// one reaches the page, whether its operation was running (held here until
// the new document has come), waiting, or answered on the UI thread; texts of
// the new document are answered as usual.
TEST(WindowTest, StatementsReachOnlyTheDocumentThatPostedTheText) {
  SysAPI saved = api;
  api = StartValues("linux");
  {
    HoldingHandler holding;
    test::RecordingWindow window([&holding](Window& target, const std::string& message) {
      if (message == "init")
        handleRPC(target, message);
      else
        holding(target, message);
    });
    test::ScopedWindow scoped(window);
    window.Deliver("hold");
    window.Deliver("waiting");
    window.Deliver("init");
    window.NewDocument();
    window.Deliver("new");
    holding.Release();
    window.RunScheduled();
    EXPECT_EQ(holding.seen(), (std::vector<std::string>{"hold", "waiting", "new"}));
    EXPECT_EQ(window.statements, (std::vector<std::string>{"handled new"}));

    // The new document's own exchange reaches it whole.
    window.Post("init");
    ASSERT_EQ(window.statements.size(), 4u);
    EXPECT_EQ(window.statements.back(), "init()");
  }
  api = saved;
}

// What a statement's preparation hands the UI thread ahead of it runs right
// before it, after what was issued earlier, and is dropped as the statement
// is once a new document has replaced the one it answers.
TEST(WindowTest, WorkHandedAheadGoesWithItsStatement) {
  test::RecordingWindow window([](Window& target, const std::string& message) {
    target.Eval("before " + message);
    target.EvalValue(ValueStatement::FileData(message));
    target.Eval("after " + message);
  });
  window.hands_ahead = true;
  window.Post("x");
  EXPECT_EQ(window.statements,
            (std::vector<std::string>{"before x", "ahead",
                                      ValueStatement::FileData("x").Statement(), "after x"}));
  window.statements.clear();
  window.Deliver("y");
  window.NewDocument();
  window.RunScheduled();
  EXPECT_TRUE(window.statements.empty());
}

// Once the window has gone, nothing more reaches the page.
TEST(WindowTest, NoStatementOnceTheWindowHasGone) {
  test::RecordingWindow window;
  window.stop_flag().Set();
  window.Eval("late()");
  std::thread([&window] { window.Eval("later()"); }).join();
  window.RunScheduled();
  EXPECT_TRUE(window.statements.empty());
}

}  // namespace
}  // namespace bz
