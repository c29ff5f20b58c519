// The road a large value takes to the page when the page's process has no
// page extension: the relay, in its own script world, fetches the value's
// pieces from the window's private scheme (platform/gtk/relay/relay_scheme.h),
// which the engine reads from memory a piece at a time between turns of the
// main loop, and gives the shim the value as the page extension would. The
// UI thread neither makes a script value of the text nor evaluates a
// statement of its size.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/window/value_statement.h"

namespace bz {

struct SchemeValue {
  ValueForm form;
  // The address of the document the value is for; another gets nothing.
  std::string document;
  // Where the pieces are: the scheme's value address with the value's
  // number and "/", and how many there are.
  std::string address;
  std::size_t pieces;
  // For a data sync, the record's JSON with an empty FileData.
  std::string record;
};

// Has the relay of `view`'s top document, which knows `secret`, fetch and
// apply `value`; `done` is called on the UI thread with whether it did.
void TakeValueByScheme(WebKitWebView* view,
                       const std::string& secret,
                       const SchemeValue& value,
                       std::function<void(bool applied)> done);

}  // namespace bz
