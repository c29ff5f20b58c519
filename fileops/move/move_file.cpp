#include "bridge/sys_api.h"
#include "common/window.h"
#include "fileops/move/move.h"

namespace bz {

void SysAPI::MoveFile(std::string_view source, std::string_view destination) {
  w->Eval("api.moveFileStart()");
  if (DoMoveFile(source, destination).is_error())
    w->Eval("api.moveFileOnError()");
  else
    w->Eval("api.moveFileOnSuccess()");
}

}  // namespace bz
