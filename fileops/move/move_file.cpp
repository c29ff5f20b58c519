#include "bridge/sys_api.h"
#include "common/log_line.h"
#include "common/window.h"
#include "fileops/move/move.h"

namespace bz {

void SysAPI::MoveFile(std::string_view source, std::string_view destination) {
  w->Eval("api.moveFileStart()");
  auto moved = DoMoveFile(source, destination);
  if (moved.is_error()) {
    LogFailure("move " + std::string(source) + " to " + std::string(destination), moved.error());
    w->Eval("api.moveFileOnError()");
  } else {
    w->Eval("api.moveFileOnSuccess()");
  }
}

}  // namespace bz
