// Shared pieces of the unit tests: a window that records what the program
// does with it, and a temporary folder that is removed afterwards.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/sys_api.h"
#include "common/window/dispatch_queue.h"
#include "common/window/window.h"

namespace bz::test {

// Records every statement evaluated and runs scheduled functions on demand.
class RecordingWindow final : public Window {
 public:
  explicit RecordingWindow(MessageHandler handler = {}) : Window(std::move(handler)) {}

  std::vector<std::string> statements;
  std::string title;

  // A call's failure as reported, with how many statements came before it.
  struct ReportedFailure {
    CallFailure failure;
    std::size_t after = 0;
  };
  std::vector<ReportedFailure> failures;

  // A new document takes the page's place, as the engine's backend reports it.
  using Window::NewDocument;

  // When set, preparing a statement with a large text first hands the UI
  // thread the statement "ahead", as a backend hands parts of its work.
  bool hands_ahead = false;

  // Runs every function scheduled so far, and those they schedule, until no
  // posted text is being handled or waits: one turn of the loop.
  void RunScheduled();

  // Delivers a posted text, then runs what it scheduled: one turn of the loop.
  void Post(const std::string& message) {
    Deliver(message);
    RunScheduled();
  }

 protected:
  void SetTitleImpl(std::string_view t) override { title = t; }
  void EvalImpl(std::string statement) override { statements.push_back(std::move(statement)); }
  std::function<void()> PrepareEvalValueImpl(const ValueStatement& statement) override {
    if (hands_ahead)
      HandOverAhead([this] { statements.push_back("ahead"); });
    return Window::PrepareEvalValueImpl(statement);
  }
  void ReportFailureImpl(const CallFailure& failure) override {
    failures.push_back({failure, statements.size()});
  }
  void EvalAndWaitImpl(std::string statement) override {
    statements.push_back(std::move(statement));
  }
  void DispatchImpl(std::function<void()> function) override {
    (void)scheduled_.Push(std::move(function));
  }
  void RunImpl() override { RunScheduled(); }
  void ExitImpl() override {}

 private:
  DispatchQueue scheduled_;
};

// Makes `window` the process's `w` for the life of this object.
class ScopedWindow {
 public:
  explicit ScopedWindow(Window& window) : previous_(w) { w = &window; }
  ~ScopedWindow() { w = previous_; }
  ScopedWindow(const ScopedWindow&) = delete;
  ScopedWindow& operator=(const ScopedWindow&) = delete;

 private:
  Window* previous_;
};

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path, without a closing "/".
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string Path(std::string_view relative) const;

  // Writes `contents` to a file beneath the folder, making missing folders.
  void WriteFile(std::string_view relative, std::string_view contents) const;
  // The contents of a file beneath the folder; empty when it cannot be read.
  std::string ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;

 private:
  std::string path_;
};

// A data folder "data/" inside a temporary folder, a recording window as `w`,
// and a record of the test's own whose FileData starts non-empty, so a test
// sees whether an operation touched it.
struct DataFolderSession {
  DataFolderSession();

  TempFolder temp;
  RecordingWindow window;
  ScopedWindow scoped{window};
  SysAPI record = StartValues("linux");
  std::string data = temp.Path("data/");  // with its closing "/"
};

// Runs `body` on a thread of its own on which openat2 fails with ENOSYS, as
// on a kernel without it, so resolving beneath a folder takes its portable
// walk. False, with `body` not run, when the filter cannot be set here.
bool RunWithoutOpenat2(const std::function<void()>& body);

}  // namespace bz::test
