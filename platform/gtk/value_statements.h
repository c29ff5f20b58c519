// The two statements of the bridge that can carry a value of many megabytes:
// the assignment of a file's contents to api.data.FileData and the data sync,
// which writes the whole record twice. The window hands such a value to the
// page apart from its statement (platform/gtk/page_scripts.h), because a
// statement of that size is converted and copied on the UI thread in one
// piece; the page's shim then has exactly the statement's effect. Every other
// statement, and these when small, are evaluated as they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bz {

// Statements at least this long are looked at.
inline constexpr std::size_t kLargeStatement = 256 * 1024;

enum class ValueForm : int {
  // "api.data.FileData = '" + the script literal of the value + "';"
  kFileData = 0,
  // "api.data=" + J + ";if(api.render){api.render(" + J + ");}"
  kDataSync = 1,
};

struct StatementValue {
  ValueForm form;
  // Valid UTF-8: the text the literal evaluates to, or J.
  std::string value;
};

// The value of `statement` when it is large and has one of the two forms.
std::optional<StatementValue> ReadStatementValue(std::string_view statement);

// The statement again, byte for byte, for when the value's road fails.
std::string StatementOf(ValueForm form, std::string_view value);

}  // namespace bz
