/*
 * Carries out the rules every backend shares and leaves the native work to the Impl methods.
 * Statements, values and failure reports all pass through HandOver, which decides whether they
 * still count and gets them to the UI thread. Posted texts go the other way, from Deliver through
 * the turns to the handler.
 */
#include "common/window/window.h"

namespace bz {

Window* w = nullptr;

Window::Window(MessageHandler handler)
    : handler_(std::move(handler)),
      ui_thread_(std::this_thread::get_id()),
      turns_(
          [this](const std::string& message) {
            // The handler runs from a copy taken under the lock, so it may itself call WrapHandler
            // without a deadlock; an empty handler is skipped.
            if (MessageHandler current = CurrentHandler())
              current(*this, message);
          },
          [this](std::function<void()> function) { DispatchImpl(std::move(function)); },
          stop_) {}

MessageHandler Window::CurrentHandler() const {
  std::lock_guard lock(handler_mutex_);
  return handler_;
}

void Window::WrapHandler(const std::function<MessageHandler(MessageHandler)>& wrap) {
  std::lock_guard lock(handler_mutex_);
  handler_ = wrap(handler_);
}

void Window::Eval(std::string statement) {
  HandOver([&] { return PrepareEvalImpl(std::move(statement)); });
}

void Window::EvalValue(const ValueStatement& statement) {
  HandOver([&] { return PrepareEvalValueImpl(statement); });
}

void Window::ReportFailure(CallFailure failure) {
  HandOver([&] { return [this, failure = std::move(failure)] { ReportFailureImpl(failure); }; });
}

void Window::HandOverAhead(std::function<void()> function) {
  HandOver([&] { return std::move(function); });
}

void Window::HandOver(const std::function<std::function<void()>()>& prepare) {
  if (stop_.IsSet())
    return;
  const std::uint64_t document = turns_.AnsweredDocument();
  if (std::this_thread::get_id() == ui_thread_) {
    if (turns_.Shows(document))
      prepare()();
    return;
  }
  // prepare() runs before DispatchImpl is called, so a function it gives to HandOverAhead is
  // queued first. The checks are repeated on the UI thread: a statement for document 3 is dropped
  // if NewDocument has made it 4 meanwhile.
  DispatchImpl([this, document, evaluate = prepare()] {
    if (!stop_.IsSet() && turns_.Shows(document))
      evaluate();
  });
}

std::function<void()> Window::PrepareEvalImpl(std::string statement) {
  return [this, statement = std::move(statement)]() mutable { EvalImpl(std::move(statement)); };
}

std::function<void()> Window::PrepareEvalValueImpl(const ValueStatement& statement) {
  return PrepareEvalImpl(statement.Statement());
}

void Window::ReportFailureImpl(const CallFailure& failure) {
  EvalImpl(CallFailureStatement(failure));
}

ErrorOr<std::string> Window::ChooseFolderImpl(std::string_view, std::string_view) {
  return Error::FromText("the window has no folder chooser of its own");
}

void Window::Deliver(std::string message) {
  Deliver([message = std::move(message)]() mutable { return std::move(message); });
}

void Window::Deliver(std::function<std::string()> take) {
  turns_.Take(std::move(take));
}

void Window::Run() {
  RunImpl();
  // Set before the turns stop, so that an operation watching the flag can end early and StartTurn
  // posts no further text.
  stop_.Set();
  turns_.Stop();
}

}  // namespace bz
