#include "common/window/window.h"

namespace bz {

Window* w = nullptr;

MessageHandler Window::CurrentHandler() const {
  std::lock_guard lock(handler_mutex_);
  return handler_;
}

void Window::WrapHandler(const std::function<MessageHandler(MessageHandler)>& wrap) {
  std::lock_guard lock(handler_mutex_);
  handler_ = wrap(handler_);
}

std::uint64_t Window::AnsweredDocument() const {
  if (std::this_thread::get_id() != ui_thread_)
    return sequence_document_.load();
  // Outside a turn the UI thread speaks for the window itself, to whatever
  // document shows.
  return turn_open_ ? turn_document_ : document_;
}

void Window::Eval(std::string statement) {
  if (stop_.IsSet())
    return;
  const std::uint64_t document = AnsweredDocument();
  if (std::this_thread::get_id() == ui_thread_) {
    if (document == document_)
      PrepareEvalImpl(std::move(statement))();
    return;
  }
  DispatchImpl([this, document, evaluate = PrepareEvalImpl(std::move(statement))] {
    if (!stop_.IsSet() && document == document_)
      evaluate();
  });
}

std::function<void()> Window::PrepareEvalImpl(std::string statement) {
  return [this, statement = std::move(statement)]() mutable { EvalImpl(std::move(statement)); };
}

void Window::Deliver(std::string message) {
  Deliver([message = std::move(message)]() mutable { return std::move(message); });
}

void Window::Deliver(std::function<std::string()> take) {
  waiting_.push_back({std::move(take), document_});
  if (!turn_open_)
    StartTurn();
}

void Window::Run() {
  RunImpl();
  stop_.Set();
  waiting_.clear();
  sequence_.Join();
}

void Window::StartTurn() {
  if (waiting_.empty() || stop_.IsSet())
    return;
  turn_open_ = true;
  turn_document_ = waiting_.front().document;
  sequence_.Post([this, take = std::move(waiting_.front().take), document = turn_document_] {
    sequence_document_.store(document);
    const std::string message = take();
    if (MessageHandler handler = CurrentHandler())
      handler(*this, message);
    // Queued behind everything the handler handed to the UI thread.
    DispatchImpl([this] { EndTurn(); });
  });
  waiting_.pop_front();
}

void Window::EndTurn() {
  turn_open_ = false;
  StartTurn();
}

}  // namespace bz
