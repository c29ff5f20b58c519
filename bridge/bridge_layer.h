// A bridge layer: one installation of the page's object. It takes the call
// messages meant for it, runs the operation and sends the data sync; every
// other text goes on, unchanged, to the layers installed before it and at last
// to the handler that was current before the first of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call_message.h"
#include "bridge/method_table.h"
#include "bridge/sys_api.h"
#include "common/window/window.h"

namespace bz {

class BridgeLayer {
 public:
  // `table` outlives the layer.
  BridgeLayer(std::string object_name, SysAPI& record, const MethodTable& table);

  // Offers a posted text to this layer: when it takes the text, runs the
  // operation and sends the data sync, and returns true.
  bool Offer(Window& window, std::string_view message) const;

  // Whether every text this layer takes, `other` takes the same way.
  bool IsAlike(const BridgeLayer& other) const;

  const MethodTable& table() const { return table_; }

 private:
  std::string object_name_;
  SysAPI& record_;
  const MethodTable& table_;
};

// A call this layer's table takes: the entry and its converted arguments.
struct TakenCall {
  CallMessage message;  // owns the texts the arguments point into
  const MethodEntry* entry;
  std::vector<Argument> arguments;
};

// The rules of taking a call, with no side effect.
std::optional<TakenCall> TakeCall(std::string_view object_name,
                                  const std::vector<MethodEntry>& table,
                                  std::string_view text);

// Puts a new layer for `record` and the operations of `table`, which lives
// until the process ends, in front of the window's current handler, then
// sends the stub script and the data sync statement. Layers live until the
// process ends. A text costs the same however many layers there are: the
// layers are walked in a loop, and a layer alike the one before it is kept
// as a count on it, since it would pass on exactly the texts that one passes.
void InstallBridge(Window& window,
                   std::string_view object_name,
                   SysAPI& record,
                   const MethodTable& table);

}  // namespace bz
