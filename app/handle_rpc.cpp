#include "app/handle_rpc.h"

#include "app/method_table.h"
#include "bridge/bridge_layer.h"
#include "bridge/sys_api.h"

namespace bz {

void handleRPC(Window& window, const std::string& message) {
  if (message != "init")
    return;
  window.Dispatch([&window] {
    // Made once: every layer installed refers to it until the process ends.
    static const MethodTable table = MakeMethodTable();
    InstallBridge(window, "api", api, table);
    window.Eval("init()");
  });
}

}  // namespace bz
