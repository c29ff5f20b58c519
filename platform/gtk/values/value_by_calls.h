// The road a large value takes to the page when the page's process has no
// page extension: the window calls a function in the relay's script world of
// the view's top document once for each piece of the value's text, the piece
// its string argument, which the engine hands the page's process whole, with
// no statement to parse and no answer to read a few kilobytes at a time. The
// last call joins the pieces and gives the shim the value as the page
// extension would. The UI thread holds only a piece at a time, and there is
// no address from which a frame or another page could read a value.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/window/value_statement.h"

namespace bz {

struct CalledValue {
  ValueForm form = ValueForm::kFileData;
  // Different for each value the view is given.
  std::uint64_t id = 0;
  // The address of the document the value is for; another gets nothing.
  std::string document;
  // Valid UTF-8; not changed while the calls last.
  std::shared_ptr<const std::string> text;
  // For a data sync, the record's JSON with an empty FileData.
  std::string record;
};

// Has the relay of `view`'s top document take and apply `value`; `done` is
// called on the UI thread with whether it did, unless `cancellable` was
// cancelled first. `value.text` is released once the last piece has gone.
void TakeValueByCalls(WebKitWebView* view,
                      CalledValue value,
                      GCancellable* cancellable,
                      std::function<void(bool applied)> done);

}  // namespace bz
