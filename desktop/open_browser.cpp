#include "bridge/sys_api.h"

namespace bz {

// FIXME: the operation is not built yet; the bridge still takes its calls.
void SysAPI::OpenBrowser(std::string_view) {}

}  // namespace bz
