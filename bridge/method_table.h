// The method table: one entry per operation of SysAPI, in ascending byte order
// of the method name, naming the operations by their declarations only.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/sys_api.h"

namespace bz {

enum class ParamType { Text, Boolean };

// A converted argument. Texts point into the call message, which outlives the call.
using Argument = std::variant<std::string_view, bool>;

struct MethodEntry {
  std::string_view name;    // "WriteFile"
  std::string script_name;  // "writeFile"
  std::vector<ParamType> params;
  void (*run)(SysAPI& record, std::vector<Argument>& arguments);
};

std::vector<MethodEntry> MakeMethodTable();

// The method name with its first character in lower case.
std::string ScriptName(std::string_view method_name);

}  // namespace bz
