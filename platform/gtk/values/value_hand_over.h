// How the window hands the page the value of a statement that carries a large
// text (platform/gtk/values/handed_value.h): its parts go to the page extension as
// they are made, then the value is applied there, one value at a time, and
// the statements issued after it wait until it has been.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/window/value_statement.h"
#include "platform/gtk/values/handed_value.h"

namespace bz {

class ValueHandOver {
 public:
  // The address of the document the view shows while the window is open and
  // the bridge serves it; null otherwise.
  using ServedDocument = std::function<const char*()>;
  // Evaluates a statement in the served document.
  using Evaluate = std::function<void(std::string statement)>;
  // Runs a function on the UI thread ahead of the statement being prepared.
  using Ahead = std::function<void(std::function<void()>)>;

  // `page_extension`: whether the page's processes load the page extension;
  // without it every value goes as its statement.
  ValueHandOver(WebKitWebView* view,
                bool page_extension,
                ServedDocument served,
                Evaluate evaluate,
                Ahead ahead);

  // On the thread that hands `statement` over: what the UI thread runs in its
  // place, or an empty function when it goes as a statement after all.
  std::function<void()> Prepare(const ValueStatement& statement);

  // UI thread: runs `deliver` now, or once the value being applied has been.
  void Deliver(std::function<void()> deliver);

  // UI thread: a new document has come, and what waited was for the old one.
  void NewDocument();

  ValueHandOver(const ValueHandOver&) = delete;
  ValueHandOver& operator=(const ValueHandOver&) = delete;

 private:
  // A value on its way: its number, which its parts carry, and for a data
  // sync the record as the message carries it, in UTF-8 as a message's texts
  // must be.
  struct Handing {
    HandedValue value;
    std::uint64_t number;
    std::string message_record;
  };
  // The value the page extension is applying.
  struct Applying {
    ValueForm form;
    std::shared_ptr<const std::string> text;
    std::string record;
    std::size_t record_cut;
    std::uint64_t id;

    void End();
  };

  void SendPart(std::uint64_t number, UniqueFd file, std::size_t size);
  void HandValue(Handing handing);
  void ValueApplied(std::uint64_t id, bool applied);
  void EvalInstead(const Applying& applying);

  WebKitWebView* const view_;
  // Set before the first page process and never changed.
  const bool page_extension_;
  const ServedDocument served_;
  const Evaluate evaluate_;
  const Ahead ahead_;
  // The number the next value's parts carry; any thread that prepares one.
  std::atomic<std::uint64_t> next_value_ = 0;
  // The text made for the last FileData assignment, for the data sync that
  // follows it; taken by the next statement with a large text.
  std::mutex made_mutex_;
  std::shared_ptr<const std::string> made_;
  // The rest is the UI thread's.
  std::uint64_t next_applying_ = 0;
  // The text the page extension keeps from the FileData assignment it
  // applied last, until it is given the next value.
  std::weak_ptr<const std::string> page_kept_;
  std::optional<Applying> applying_;
  // What was issued after the value being applied.
  std::deque<std::function<void()>> held_;
};

}  // namespace bz
