// The method table's form: one entry per operation of SysAPI, in ascending
// byte order of the method name. The table itself is made where the
// operations are (app/method_table.h), and handed to the bridge.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/sys_api.h"

namespace bz {

enum class ParamType { kText, kBoolean };

// A converted argument. Texts point into the call message, which outlives the call.
using Argument = std::variant<std::string_view, bool>;

struct MethodEntry {
  std::string_view name;    // "WriteFile"
  std::string script_name;  // "writeFile"
  std::vector<ParamType> params;
  void (*run)(SysAPI& record, std::vector<Argument>& arguments);
};

using MethodTable = std::vector<MethodEntry>;

// The method name with its first character in lower case.
std::string ScriptName(std::string_view method_name);

}  // namespace bz
