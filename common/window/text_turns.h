// The turns posted texts take: one text at a time, in the order posted, on
// the operation sequence. A turn ends only once everything its handler handed
// to the UI thread has run, so the page sees what it would see if one thread
// did everything.
//
// Texts belong to the document the window showed when they arrived. Once the
// backend says a new document may take the page's place, the texts and
// statements of earlier documents no longer count (see window.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "common/window/operation_sequence.h"
#include "common/window/stop_flag.h"

namespace bz {

class TextTurns {
 public:
  // Handles one text on the operation sequence.
  using Handle = std::function<void(const std::string&)>;
  // Hands a function to the UI thread, behind what was handed over before.
  using ToUiThread = std::function<void(std::function<void()>)>;

  // Made on the UI thread; `stop` must outlive the turns.
  TextTurns(Handle handle, ToUiThread to_ui_thread, const StopFlag& stop);
  TextTurns(const TextTurns&) = delete;
  TextTurns& operator=(const TextTurns&) = delete;

  // UI thread: takes a posted text; `take` gives it on the operation sequence.
  void Take(std::function<std::string()> take);
  // UI thread: whether a text is being handled or waits.
  bool Busy() const { return turn_open_ || !waiting_.empty(); }
  // UI thread: texts from now on belong to a new document.
  void NewDocument() { ++document_; }
  // UI thread: whether `document` is the one the window shows.
  bool Shows(std::uint64_t document) const { return document == document_; }

  // The document whose text is being answered, as seen from the calling
  // thread; outside a turn the UI thread speaks for the window itself, to
  // whatever document shows.
  std::uint64_t AnsweredDocument() const;

  // UI thread, once the window has gone: drops the waiting texts and waits
  // for the running one to return.
  void Stop();

 private:
  // A posted text and the document it came from.
  struct Waiting {
    std::function<std::string()> take;
    std::uint64_t document;
  };

  void StartTurn();
  void EndTurn();

  const Handle handle_;
  const ToUiThread to_ui_thread_;
  const StopFlag& stop_;
  const std::thread::id ui_thread_;
  // UI thread only.
  bool turn_open_ = false;
  std::deque<Waiting> waiting_;
  std::uint64_t document_ = 0;
  std::uint64_t turn_document_ = 0;
  // The document of the text being handled, for the operation sequence; set
  // by it at the start of each text, before the handler runs.
  std::atomic<std::uint64_t> sequence_document_{0};
  // Last, so that it ends before what its tasks use.
  OperationSequence sequence_;
};

}  // namespace bz
