// The window component: one native window hosting the web engine, as the
// shell and the bridge use it. Backends (WebKitGTK, the headless host, the
// tests' recording window) implement the protected *Impl methods; the public
// methods keep the behaviour every backend shares.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace bz {

class Window;

// Receives each text the page posts, on the UI thread.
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
  // order they were handed over, and nothing comes back.
  void Eval(std::string statement) { EvalImpl(std::move(statement)); }

  // Evaluates a statement and returns only once the page has run it; the
  // start-up failure alert uses it to wait until the user has dismissed it.
  void EvalAndWait(std::string statement) { EvalAndWaitImpl(std::move(statement)); }

  // Runs `function` on the UI thread after the current handler has returned,
  // in the order of scheduling. May be called from any thread.
  void Dispatch(std::function<void()> function) { DispatchImpl(std::move(function)); }

  // The current message handler, read under the handler lock.
  MessageHandler CurrentHandler() const;

  // Replaces the current handler by `wrap(current)`, read and replaced under one
  // hold of the handler lock. `wrap` must not run a handler or evaluate anything.
  void WrapHandler(const std::function<MessageHandler(MessageHandler)>& wrap);

  // For backends: hands a posted text to the handler current at this moment,
  // with the handler lock released while it runs.
  void Deliver(const std::string& message);

  // Runs the event loop until the window is closed.
  void Run() { RunImpl(); }
  // Asks the application to end; the process exits with status 0.
  void Exit() { ExitImpl(); }

 protected:
  explicit Window(MessageHandler handler) : handler_(std::move(handler)) {}

  virtual void SetTitleImpl(std::string_view title) = 0;
  virtual void EvalImpl(std::string statement) = 0;
  virtual void EvalAndWaitImpl(std::string statement) = 0;
  virtual void DispatchImpl(std::function<void()> function) = 0;
  virtual void RunImpl() = 0;
  virtual void ExitImpl() = 0;

 private:
  mutable std::mutex handler_mutex_;
  MessageHandler handler_;
};

// The one window, set by start-up right after the window exists; every
// operation reports through it.
extern Window* w;

}  // namespace bz
