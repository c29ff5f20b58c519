#include "app/handle_rpc.h"

#include "bridge/bridge_layer.h"
#include "bridge/sys_api.h"

namespace bz {

void handleRPC(Window& window, const std::string& message) {
  if (message != "init")
    return;
  window.Dispatch([&window] {
    InstallBridge(window, "api", api);
    window.Eval("init()");
  });
}

}  // namespace bz
