/*
 * Takes a large statement apart into its value and builds it again. ReadStatementValue accepts
 * only the exact fixed text around the value and otherwise gives nullopt. The file form goes
 * through ReadLiteral, which undoes the escapes, while the sync form's value is kept as written.
 * StatementOf uses the same constants, so a change to them alters both directions.
 */
#include "platform/gtk/value_statements.h"

#include "common/script_literal.h"

namespace bz {

namespace {

constexpr std::string_view kFileDataHead = "api.data.FileData = '";
constexpr std::string_view kFileDataTail = "';";
constexpr std::string_view kSyncHead = "api.data=";
constexpr std::string_view kSyncMiddle = ";if(api.render){api.render(";
constexpr std::string_view kSyncTail = ");}";

// The text a single-quoted literal's inside evaluates to; nullopt when it is
// not one as the program writes them (a bare quote, another escape).
std::optional<std::string> ReadLiteral(std::string_view inside) {
  std::string text;
  text.reserve(inside.size());
  std::size_t at = 0;
  while (at < inside.size()) {
    const std::size_t next = inside.find_first_of("\\'", at);
    if (next == std::string_view::npos) {
      text.append(inside.substr(at));
      break;
    }
    text.append(inside.substr(at, next - at));
    // A bare quote would end the literal early, and a backslash in last place has nothing to
    // escape. This check also keeps the read of next + 1 in range.
    if (inside[next] == '\'' || next + 1 == inside.size())
      return std::nullopt;
    const char escaped = inside[next + 1];
    at = next + 2;
    switch (escaped) {
      case '\\':
      case '\'':
        text.push_back(escaped);
        break;
      case 'n':
        text.push_back('\n');
        break;
      case 'r':
        text.push_back('\r');
        break;
      case 'u': {
        // Near the end substr gives fewer than four characters, which match none of the codes, so
        // the step of 4 never passes the end.
        const std::string_view code = inside.substr(at, 4);
        if (code == "2028")
          text.append("\u2028");
        else if (code == "2029")
          text.append("\u2029");
        else if (code == "0000")
          text.push_back('\0');
        else
          return std::nullopt;
        at += 4;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return text;
}

}  // namespace

std::optional<StatementValue> ReadStatementValue(std::string_view statement) {
  if (statement.size() < kLargeStatement)
    return std::nullopt;
  if (statement.starts_with(kFileDataHead) && statement.ends_with(kFileDataTail)) {
    std::optional<std::string> text = ReadLiteral(statement.substr(
        kFileDataHead.size(), statement.size() - kFileDataHead.size() - kFileDataTail.size()));
    if (!text)
      return std::nullopt;
    return StatementValue{ValueForm::kFileData, std::move(*text)};
  }
  // J stands twice, so what remains beside the fixed text must be even. The fixed text is 9 + 27 +
  // 3 = 39 bytes: a statement of 300039 bytes gives a J of 150000. The size check above keeps the
  // subtraction from wrapping.
  const std::size_t fixed = kSyncHead.size() + kSyncMiddle.size() + kSyncTail.size();
  if (!statement.starts_with(kSyncHead) || !statement.ends_with(kSyncTail) ||
      (statement.size() - fixed) % 2 != 0)
    return std::nullopt;
  const std::size_t length = (statement.size() - fixed) / 2;
  const std::string_view first = statement.substr(kSyncHead.size(), length);
  const std::string_view middle = statement.substr(kSyncHead.size() + length, kSyncMiddle.size());
  const std::string_view second =
      statement.substr(kSyncHead.size() + length + kSyncMiddle.size(), length);
  // Both copies must match byte for byte, as one value is to stand for the two.
  if (middle != kSyncMiddle || first != second)
    return std::nullopt;
  return StatementValue{ValueForm::kDataSync, std::string(first)};
}

std::string StatementOf(ValueForm form, std::string_view value) {
  // ReadLiteral removed the escapes, so this form needs quoting again; J is script text already
  // and is appended unchanged.
  if (form == ValueForm::kFileData)
    return ScriptStatement(kFileDataHead, value, Quote::Single, kFileDataTail);
  std::string statement;
  statement.reserve(kSyncHead.size() + kSyncMiddle.size() + kSyncTail.size() + 2 * value.size());
  statement.append(kSyncHead).append(value).append(kSyncMiddle);
  statement.append(value).append(kSyncTail);
  return statement;
}

}  // namespace bz
