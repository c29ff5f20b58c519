// A bridge layer: one installation of the page's object. It takes the call
// messages meant for it, runs the operation and sends the data sync; every
// other text goes on, unchanged, to the handler that was current before it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call_message.h"
#include "bridge/method_table.h"
#include "bridge/sys_api.h"
#include "common/window.h"

namespace bz {

class BridgeLayer {
 public:
  BridgeLayer(std::string object_name, SysAPI& record);

  // Offers a posted text to this layer; passes it on when not taken.
  void HandleMessage(Window& window, const std::string& message);

  const std::vector<MethodEntry>& table() const { return table_; }
  void set_next(MessageHandler next) { next_ = std::move(next); }

 private:
  std::string object_name_;
  SysAPI& record_;
  std::vector<MethodEntry> table_;
  MessageHandler next_;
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

// Puts a new layer for `record` in front of the window's current handler, then
// sends the stub script and the data sync statement. Layers live until the
// process ends.
void InstallBridge(Window& window, std::string_view object_name, SysAPI& record);

}  // namespace bz
