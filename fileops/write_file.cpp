#include "bridge/sys_api.h"

namespace bz {

// FIXME: the operation is not built yet; the bridge still takes its calls.
void SysAPI::WriteFile(std::string_view, std::string_view, bool) {}

}  // namespace bz
