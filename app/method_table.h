// The bridge's method table for the eight operations of SysAPI.
#pragma once

#include "bridge/method_table.h"

namespace bz {

MethodTable MakeMethodTable();

}  // namespace bz
