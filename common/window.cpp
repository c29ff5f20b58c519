/*
 * Guards the message handler with one lock, for reading and for replacing it.
 */
#include "common/window.h"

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

void Window::Deliver(const std::string& message) {
  // A copy runs unlocked, so a handler may call WrapHandler without deadlock.
  MessageHandler handler = CurrentHandler();
  if (handler)
    handler(*this, message);
}

}  // namespace bz
