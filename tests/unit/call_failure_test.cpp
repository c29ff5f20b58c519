// Why a call failed reaches the page's top document as an event of its own,
// right before the call's error callback, and the statements stay as they were.
#include "common/window/call_failure.h"

#include <stdlib.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/sys_api_operations.h"
#include "bridge/sys_api.h"
#include "tests/unit/fake_commands.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

using Statements = std::vector<std::string>;

// A folder on another volume than the temporary folder, removed afterwards.
class OtherVolume {
 public:
  // On Linux /dev/shm is usually a memory file system of its own, so a move from the temporary
  // folder to here crosses volumes.
  OtherVolume() {
    char pattern[] = "/dev/shm/bz-volume-XXXXXX";
    // When the folder can't be made, path_ stays empty and Path returns an empty string, so the
    // tests go on without it.
    if (::mkdtemp(pattern) != nullptr)
      path_ = pattern;
  }
  ~OtherVolume() {
    if (!path_.empty())
      std::filesystem::remove_all(path_);
  }
  // A copy would remove the same folder a second time, perhaps while the other object still uses
  // it.
  OtherVolume(const OtherVolume&) = delete;
  OtherVolume& operator=(const OtherVolume&) = delete;

  // Empty when there is no such folder here.
  std::string Path(const test::TempFolder& beside) const {
    // The device numbers decide: if the temporary folder lies on the same file system, a move
    // would be a plain rename and prove nothing, so the answer is empty then too.
    struct stat mine {};
    struct stat theirs {};
    if (path_.empty() || ::stat(path_.c_str(), &mine) != 0 ||
        ::stat(beside.path().c_str(), &theirs) != 0 || mine.st_dev == theirs.st_dev)
      return {};
    return path_;
  }

 private:
  std::string path_;
};

// A data folder with one text file and one empty subfolder, which the cases read, overwrite, move
// and try to unpack.
struct Session : test::DataFolderSession {
  Session() {
    temp.WriteFile("data/notes.txt", "Hello");
    std::filesystem::create_directory(temp.Path("data/downloads"));
  }
};

// One row of the table: run makes a single call on a new session, and statements is the full list
// the window must have received, in order.
struct Case {
  std::string what;
  std::function<void(Session&)> run;
  Statements statements;
  // The failure reported, none for a call that did not fail; "D/" in its
  // reason stands for the session's data folder.
  std::optional<CallFailure> failure;
};

// Runs each case in a session of its own and compares both what the page was sent and the failure
// reported beside it. The rows cover failures, calls that work, and calls that end early without
// counting as failed, such as reading a missing file.
TEST(CallFailureTest, EachFailedCallReportsItsReasonRightBeforeItsErrorCallback) {
  test::FakeCommands fakes;
  // An exit status of 1 plays the user closing the dialog; the case for a cancelled choice expects
  // that status in its reason.
  fakes.Add("zenity", "exit 1");
  OtherVolume other;
  // The temporary folder made here is gone at the end of the statement. That is enough, as it only
  // serves to compare devices.
  const std::string elsewhere = other.Path(test::TempFolder());
  // Gives the full path for the calls that take one. The data folder's path ends in a slash, so
  // the name is simply appended.
  auto in = [](Session& s, std::string_view name) { return s.data + std::string(name); };
  std::vector<Case> cases = {
      {"a write into a missing folder",
       [](Session& s) { WriteFileIn(s.data, "missing/notes.txt", "x", false); },
       {"api.writeFileStart()", "api.writeFileOnError()"},
       CallFailure{"writeFile", "can't write missing/notes.txt: No such file or directory"}},
      {"a write out of the data folder",
       [](Session& s) { WriteFileIn(s.data, "../notes.txt", "x", false); },
       {"api.writeFileStart()", "api.writeFileOnError()"},
       CallFailure{"writeFile", "can't write ../notes.txt: the name leads out of the data folder"}},
      {"a write that works",
       [](Session& s) { WriteFileIn(s.data, "notes.txt", "x", false); },
       {"api.writeFileStart()", "api.writeFileOnSuccess()"},
       std::nullopt},
      {"a read of a folder",
       [](Session& s) { ReadFileIn(s.record, s.data, "downloads"); },
       {"api.readFileStart()", "api.readFileOnError()"},
       CallFailure{"readFile", "can't read downloads: Is a directory"}},
      {"a read of a missing file, which is no failure",
       [](Session& s) { ReadFileIn(s.record, s.data, "missing.txt"); },
       {"api.readFileStart()"},
       std::nullopt},
      {"a listing of a missing folder",
       [in](Session& s) { s.record.ReadDirectory(in(s, "nowhere")); },
       {"api.data.FileList=\"\";", "api.readDirectoryOnError();"},
       CallFailure{"readDirectory", "can't list D/nowhere: No such file or directory"}},
      {"an unpacking of what is no archive",
       [](Session& s) { UnzipFileIn(s.data, "notes.txt"); },
       {"api.unzipFileStart()", "api.unzipFileOnError()"},
       CallFailure{"unzipFile", "can't unpack notes.txt: D/notes.txt: Not a zip archive"}},
      {"an unpacking of a missing archive",
       [](Session& s) { UnzipFileIn(s.data, "missing.zip"); },
       {"api.unzipFileStart()", "api.unzipFileOnError()"},
       CallFailure{"unzipFile", "can't unpack missing.zip: No such file or directory"}},
      {"an unpacking with an empty name",
       [](Session& s) { UnzipFileIn(s.data, ""); },
       {},
       std::nullopt},
      {"a move to an empty destination",
       [in](Session& s) { s.record.MoveFile(in(s, "notes.txt"), ""); },
       {"api.moveFileStart()", "api.moveFileOnError()"},
       CallFailure{"moveFile", "can't move D/notes.txt to : empty destination"}},
      {"a move of a missing file",
       [in](Session& s) { s.record.MoveFile(in(s, "missing.txt"), in(s, "downloads")); },
       {"api.moveFileStart()", "api.moveFileOnError()"},
       CallFailure{"moveFile",
                   "can't move D/missing.txt to D/downloads: No such file or directory"}},
      {"a move that works",
       [in](Session& s) { s.record.MoveFile(in(s, "notes.txt"), in(s, "downloads")); },
       {"api.moveFileStart()", "api.moveFileOnSuccess()"},
       std::nullopt},
      {"a choice the user cancelled",
       [](Session& s) { s.record.PromptForFolder(); },
       {"api.promptForFolderOnError()"},
       CallFailure{"promptForFolder", "can't choose a folder: zenity exited with status 1"}},
  };
  // Added only where a second volume was found; elsewhere the test passes without this row. The
  // destination lies outside the data folder, so it is written out in full instead of with "D/".
  if (!elsewhere.empty()) {
    cases.push_back(
        {"a move to another volume",
         [in, elsewhere](Session& s) { s.record.MoveFile(in(s, "notes.txt"), elsewhere + "/new"); },
         {"api.moveFileStart()", "api.moveFileOnError()"},
         CallFailure{"moveFile", "can't move D/notes.txt to " + elsewhere +
                                     "/new: Invalid cross-device link"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new session for each row keeps a file moved or overwritten by one case from changing the
    // result of the next.
    Session s;
    c.run(s);
    EXPECT_EQ(s.window.statements, c.statements);
    if (!c.failure) {
      EXPECT_TRUE(s.window.failures.empty());
      continue;
    }
    // An assertion that ends the test, because the next line reads the first element.
    ASSERT_EQ(s.window.failures.size(), 1u);
    const auto& reported = s.window.failures[0];
    std::string expected = c.failure->reason;
    // Puts the real folder in place of each "D/". The search goes on behind the inserted path, so
    // a "D/" within that path is not replaced again. In "can't move D/missing.txt to D/downloads"
    // both places are filled in.
    for (std::size_t at = expected.find("D/"); at != std::string::npos;
         at = expected.find("D/", at + s.data.size()))
      expected.replace(at, 2, s.data);
    EXPECT_EQ(reported.failure.call, c.failure->call);
    // The field after, checked next, is the number of statements sent before the failure: 1 for a
    // start and an error callback, 0 for the cancelled choice with its single statement. A row
    // with a failure therefore needs at least one statement, or the subtraction would wrap around.
    EXPECT_EQ(reported.failure.reason, expected);
    // Right before the error callback, the last statement.
    EXPECT_EQ(reported.after, c.statements.size() - 1);
  }
}

// The reason must survive as a JavaScript string literal: the double quotes, the backslash, the
// newline and U+2028 are escaped, while single quotes and the closing script tag stay as they are.
// The callback's name is the call's name with OnError added.
TEST(CallFailureTest, TheEventCarriesTheReasonAsTheTextItWas) {
  const std::string reason = "can't move \"a\\b\"\n to 'c' </script>\xE2\x80\xA8: x";
  EXPECT_EQ(CallFailureStatement({"moveFile", reason}),
            "document.dispatchEvent(new CustomEvent(\"brenikzarpfailure\",{detail:{call:"
            "\"moveFile\",callback:\"moveFileOnError\",reason:\"can't move \\\"a\\\\b\\\"\\n "
            "to 'c' </script>\\u2028: x\"}}))");
}

// It goes to the documents the statements go to, and by default as one.
TEST(CallFailureTest, GoesWithTheStatementsOfItsDocument) {
  // The handler reports its failure between two statements, so a value of 1 in after proves that
  // the order is kept.
  test::RecordingWindow window([](Window& target, const std::string& message) {
    target.Eval("before " + message);
    target.ReportFailure({"readFile", "can't read " + message + ": Is a directory"});
    target.Eval("after " + message);
  });
  window.Post("x");
  EXPECT_EQ(window.statements, (Statements{"before x", "after x"}));
  ASSERT_EQ(window.failures.size(), 1u);
  EXPECT_EQ(window.failures[0].after, 1u);
  EXPECT_EQ(window.failures[0].failure.reason, "can't read x: Is a directory");

  // The message is queued for one document and a new one begins before its turn comes, so the
  // failure it would have reported is not recorded and the count stays at 1.
  window.Deliver("y");
  window.NewDocument();
  window.RunScheduled();
  EXPECT_EQ(window.failures.size(), 1u);

  // Once the stop flag is set, a direct report is dropped as well.
  window.stop_flag().Set();
  window.ReportFailure({"readFile", "late"});
  EXPECT_EQ(window.failures.size(), 1u);
}

}  // namespace
}  // namespace bz
