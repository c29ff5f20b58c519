// How the window hands the page the value of a statement that carries a large
// text (platform/gtk/values/handed_value.h): its parts go to the page extension as
// they are made, then the value is applied there, one value at a time, and
// the statements issued after it wait until it has been. Without the page
// extension, or when it does not take a value, the relay takes it a piece at
// a time (platform/gtk/values/value_by_calls.h); only when that fails too does
// the value go as its statement.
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

  // Where the page extension was looked for, and whether the page's
  // processes load it from there.
  struct PageExtension {
    std::string folder;
    bool loaded = false;
  };

  // Says on standard error, once, when the page extension is missing or does
  // not answer.
  ValueHandOver(WebKitWebView* view,
                PageExtension page_extension,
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

  ~ValueHandOver();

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
    // Whether its parts went to the page extension.
    bool to_extension;
  };
  enum class Road { kExtension, kCalls };
  // The value the page extension is applying.
  struct Applying {
    ValueForm form;
    std::shared_ptr<const std::string> text;
    std::string record;
    std::size_t record_cut;
    std::uint64_t id;
    Road road = Road::kExtension;
    // For a data sync, the record as the message carries it.
    std::string message_record;
    // Stops the relay's calls when the value is no longer wanted.
    std::shared_ptr<GCancellable> calls;

    void End();
  };

  void SendPart(std::uint64_t number, UniqueFd file, std::size_t size);
  void HandValue(Handing handing);
  void ValueApplied(std::uint64_t id, bool applied, bool unheard);
  void TakeByCalls(Applying applying, const char* document);
  void EvalInstead(const Applying& applying);
  void SayOnce(const std::string& line);

  WebKitWebView* const view_;
  const std::string extension_folder_;
  const ServedDocument served_;
  const Evaluate evaluate_;
  const Ahead ahead_;
  // Whether values go to the page extension: whether the page's processes
  // load it, until it does not answer; read by any thread that prepares one.
  std::atomic<bool> to_extension_;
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
  bool said_ = false;
};

}  // namespace bz
