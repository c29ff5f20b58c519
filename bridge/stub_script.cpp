/*
 * Writes the page's script as text, one pass over the table adding a function per entry.
 */
#include "bridge/stub_script.h"

namespace bz {

namespace {

// A count of 3 gives "a0,a1,a2"; 0 gives an empty list.
std::string ArgumentList(std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0)
      list.push_back(',');
    list.push_back('a');
    list.append(std::to_string(i));
  }
  return list;
}

}  // namespace

std::string StubScript(std::string_view object_name, const std::vector<MethodEntry>& table) {
  std::string script;
  // An object the page already defined keeps its other members.
  script.append("\nif (typeof ").append(object_name).append(" === 'undefined') {\n\t");
  script.append(object_name).append(" = {};\n}\n");
  for (const MethodEntry& entry : table) {
    // Serves as both parameter list and "params" elements, so arguments are posted in call order.
    const std::string arguments = ArgumentList(entry.params.size());
    script.append("\n").append(object_name).append(".").append(entry.script_name);
    script.append(" = function(").append(arguments).append(") {\n\t");
    script.append("window.external.invoke(JSON.stringify({scope: \"").append(object_name);
    script.append("\", method: \"").append(entry.name).append("\", params: [");
    script.append(arguments).append("]}));\n};\n");
  }
  script.append("\n");
  return script;
}

}  // namespace bz
