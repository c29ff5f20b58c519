// The window component: one native window hosting the web engine, as the
// shell and the bridge use it. Backends (WebKitGTK, the headless host, the
// tests' recording window) implement the protected *Impl methods; the public
// methods keep the behaviour every backend shares.
//
// Threads: the UI thread (the one that made the window) serves the window and
// evaluates statements; it never waits on an operation. Posted texts are
// handled one at a time, in the order posted, on the operation sequence
// (text_turns.h): a text waits until the one before it has been handled in
// full, its operation ended and every statement and function it handed to the
// UI thread run. So the page sees what it would see if one thread did
// everything, and the record is touched by one thread at a time.
//
// Documents: a text belongs to the document the window showed when it
// arrived, and its statements go only to that document. Once the backend
// has let a new document take the page's place, a statement for a text of an
// earlier one is dropped, even while the engine still names the old address:
// with operations away from the UI thread, a text's statements can be issued
// after the page has moved on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/result.h"
#include "common/window/call_failure.h"
#include "common/window/stop_flag.h"
#include "common/window/text_turns.h"
#include "common/window/value_statement.h"

namespace bz {

class Window;

// Receives each text the page posts, on the operation sequence.
using MessageHandler = std::function<void(Window&, const std::string&)>;

struct WindowSettings {
  std::string title;
  std::string url;
  int width = 0;   // 0 stands for 640
  int height = 0;  // 0 stands for 480
  bool resizable = false;
  bool debug = false;
  MessageHandler handler;
};

class Window {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void SetTitle(std::string_view title) { SetTitleImpl(title); }

  // Hands a statement to the page and returns at once; statements run in the
  // order they were handed over, and nothing comes back. Any thread; from the
  // operation sequence the statement is handed to the UI thread. Dropped once
  // the window has gone, and when it answers a text of a document that has
  // been replaced since.
  void Eval(std::string statement);
  // The same for a statement that carries a text which may be very large;
  // the text need only live until this returns.
  void EvalValue(const ValueStatement& statement);

  // Tells the page's top document why a call failed, as the statements are
  // handed over and in order with them, and to the same documents; it is not
  // one of the call's statements.
  void ReportFailure(CallFailure failure);

  // Evaluates a statement and returns only once the page has run it; the
  // start-up failure alert uses it to wait until the user has dismissed it.
  // UI thread only.
  void EvalAndWait(std::string statement) { EvalAndWaitImpl(std::move(statement)); }

  // Runs `function` on the UI thread after the current handler has returned,
  // in the order of scheduling. May be called from any thread.
  void Dispatch(std::function<void()> function) { DispatchImpl(std::move(function)); }

  // The current message handler, read under the handler lock.
  MessageHandler CurrentHandler() const;

  // Replaces the current handler by `wrap(current)`, read and replaced under one
  // hold of the handler lock. `wrap` must not run a handler or evaluate anything.
  void WrapHandler(const std::function<MessageHandler(MessageHandler)>& wrap);

  // For backends, on the UI thread: takes a posted text. It is handed to the
  // handler current when its turn comes, with the handler lock released while
  // the handler runs.
  void Deliver(std::string message);
  // The same for a text still in the engine's buffer: `take` copies it out on
  // the operation sequence, since copying a text of many megabytes into fresh
  // memory costs the UI thread page faults it cannot spare (about 0.2 s for
  // 64 MB on a virtual machine). `take` must be safe to run on another thread.
  void Deliver(std::function<std::string()> take);

  // Runs the event loop until the window is closed, then sets the stop flag
  // and waits for the running operation to return; texts still waiting are
  // dropped.
  void Run();
  // Asks the application to end; the process exits with status 0.
  void Exit() { ExitImpl(); }

  // Set when the window has gone; see common/window/stop_flag.h.
  StopFlag& stop_flag() { return stop_; }

  // The X11 id of the native window, when it has one; any thread.
  std::optional<unsigned long> X11Id() const { return X11IdImpl(); }

  // Whether the window shows a folder chooser of its own; one that does not
  // leaves the choice to the platform profile's chooser command. Any thread.
  bool HasFolderChooser() const { return HasFolderChooserImpl(); }
  // Shows the window's folder chooser, titled `title`, modal to the window and
  // open on `start_folder` (none when empty), and waits for the user: the
  // chosen folder's absolute path, or a failure when the user cancels, the
  // chooser fails or the window goes meanwhile. From the operation sequence,
  // never the UI thread, which serves the window while the chooser is open.
  ErrorOr<std::string> ChooseFolder(std::string_view title, std::string_view start_folder) {
    return ChooseFolderImpl(title, start_folder);
  }

 protected:
  explicit Window(MessageHandler handler);

  // For backends, on the UI thread: whether a text is being handled or waits.
  bool Busy() const { return turns_.Busy(); }

  // For backends, on the UI thread: a new document may take the page's place
  // from now on (the engine cannot show it before the backend says so). No
  // statement for a text that arrived before reaches the page after this.
  void NewDocument() { turns_.NewDocument(); }

  // For backends, from a preparation (PrepareEvalValueImpl): runs `function`
  // on the UI thread where the statement being prepared will run, before it
  // and after every statement handed over before it, and not at all where
  // the statement would be dropped. For work the UI thread can start on while
  // the rest is prepared.
  void HandOverAhead(std::function<void()> function);

  virtual void SetTitleImpl(std::string_view title) = 0;
  virtual void EvalImpl(std::string statement) = 0;
  // What the UI thread runs to evaluate `statement`, made on the thread that
  // hands it over, so that a backend may do there the work on it that need
  // not hold the UI thread. By default the UI thread evaluates it.
  virtual std::function<void()> PrepareEvalImpl(std::string statement);
  // The same for a statement that carries a large text; by default its text
  // is evaluated as any other statement.
  virtual std::function<void()> PrepareEvalValueImpl(const ValueStatement& statement);
  // By default the failure's event is evaluated as a statement.
  virtual void ReportFailureImpl(const CallFailure& failure);
  virtual void EvalAndWaitImpl(std::string statement) = 0;
  virtual void DispatchImpl(std::function<void()> function) = 0;
  virtual void RunImpl() = 0;
  virtual void ExitImpl() = 0;
  virtual std::optional<unsigned long> X11IdImpl() const { return std::nullopt; }
  virtual bool HasFolderChooserImpl() const { return false; }
  virtual ErrorOr<std::string> ChooseFolderImpl(std::string_view title,
                                                std::string_view start_folder);

 private:
  // Evaluates what `prepare` makes, on the UI thread; `prepare` runs on the
  // calling thread, and not at all when the statement would be dropped there.
  void HandOver(const std::function<std::function<void()>()>& prepare);

  mutable std::mutex handler_mutex_;
  MessageHandler handler_;
  const std::thread::id ui_thread_;
  StopFlag stop_;
  // Last, so that its operation sequence ends before what its tasks use.
  TextTurns turns_;
};

// The one window, set by start-up right after the window exists; every
// operation reports through it.
extern Window* w;

}  // namespace bz
