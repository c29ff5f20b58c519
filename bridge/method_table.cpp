/*
 * Turns a method name into its script name: "WriteFile" becomes "writeFile", an empty name stays
 * empty.
 */
#include "bridge/method_table.h"

namespace bz {

std::string ScriptName(std::string_view method_name) {
  std::string script_name(method_name);
  if (!script_name.empty() && script_name[0] >= 'A' && script_name[0] <= 'Z')
    script_name[0] = static_cast<char>(script_name[0] - 'A' + 'a');
  return script_name;
}

}  // namespace bz
