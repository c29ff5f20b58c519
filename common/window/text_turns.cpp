/*
 * Each text makes a round trip: Take queues it on the UI thread, StartTurn posts it to the
 * operation sequence, and the task ends by sending EndTurn back, which starts the next. While a
 * turn is open, Take only queues. The task gets its document number by value, so the queue and the
 * turn fields need no lock.
 */
#include "common/window/text_turns.h"

#include "common/gradual_release.h"

namespace bz {

TextTurns::TextTurns(Handle handle, ToUiThread to_ui_thread, const StopFlag& stop)
    : handle_(std::move(handle)),
      to_ui_thread_(std::move(to_ui_thread)),
      stop_(stop),
      ui_thread_(std::this_thread::get_id()) {}

std::uint64_t TextTurns::AnsweredDocument() const {
  if (std::this_thread::get_id() != ui_thread_)
    return sequence_document_.load();
  return turn_open_ ? turn_document_ : document_;
}

void TextTurns::Take(std::function<std::string()> take) {
  waiting_.push_back({std::move(take), document_});
  if (!turn_open_)
    StartTurn();
}

void TextTurns::Stop() {
  // Cleared before the join, so that an EndTurn still to come finds nothing to start.
  waiting_.clear();
  sequence_.Join();
}

void TextTurns::StartTurn() {
  if (waiting_.empty() || stop_.IsSet())
    return;
  turn_open_ = true;
  turn_document_ = waiting_.front().document;
  sequence_.Post([this, take = std::move(waiting_.front().take), document = turn_document_] {
    sequence_document_.store(document);
    std::string text = take();
    handle_(text);
    ReleaseGradually(text);
    // Queued behind everything the handler handed to the UI thread.
    to_ui_thread_([this] { EndTurn(); });
  });
  waiting_.pop_front();
}

void TextTurns::EndTurn() {
  turn_open_ = false;
  StartTurn();
}

}  // namespace bz
