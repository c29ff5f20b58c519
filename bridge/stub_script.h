// The script that defines the page's object with one stub per operation; each
// stub posts its call message through window.external.invoke.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/method_table.h"

namespace bz {

std::string StubScript(std::string_view object_name, const std::vector<MethodEntry>& table);

}  // namespace bz
