/*
 * Builds the script that carries one text, in a single string. The factories pick the form;
 * Statement then either wraps the text as a quoted literal or writes a data assignment followed by
 * a guarded render call. The record's head and tail go in as they stand, and only the text between
 * them is escaped.
 */
#include "common/window/value_statement.h"

#include "common/json_text.h"
#include "common/script_literal.h"

namespace bz {

ValueStatement::ValueStatement(ValueForm form,
                               std::string object_name,
                               std::string json_head,
                               std::string_view text,
                               std::string json_tail)
    : form_(form),
      object_name_(std::move(object_name)),
      json_head_(std::move(json_head)),
      text_(text),
      json_tail_(std::move(json_tail)) {}

ValueStatement ValueStatement::FileData(std::string_view text) {
  return ValueStatement(ValueForm::kFileData, "api", {}, text, {});
}

ValueStatement ValueStatement::DataSync(std::string_view object_name,
                                        std::string json_head,
                                        std::string_view text,
                                        std::string json_tail) {
  return ValueStatement(ValueForm::kDataSync, std::string(object_name), std::move(json_head), text,
                        std::move(json_tail));
}

std::string ValueStatement::Statement() const {
  if (form_ == ValueForm::kFileData)
    return ScriptStatement(object_name_ + ".data.FileData = '", text_, Quote::kSingle, "';");
  // Measuring the escaped text first gives the size of J before a byte of it is written.
  const EscapePlan plan = PlanJsonText(text_);
  // J goes in twice and the name three times. The fixed pieces come to 6 + 4 + 9 + 8 + 3 = 30
  // characters, within the 32 reserved for them.
  const std::size_t json_size = json_head_.size() + plan.size + json_tail_.size();
  std::string statement;
  // The encoder stores whole blocks, so it wants a little room past the end.
  statement.reserve(object_name_.size() * 3 + json_size * 2 + 32 + kEscapeSlack);
  statement.append(object_name_).append(".data=");
  // For the name "api" this is 9, the length of "api.data=".
  const std::size_t json_start = statement.size();
  statement.append(json_head_);
  AppendPlannedJsonText(statement, text_, plan);
  statement.append(json_tail_);
  statement.append(";if(").append(object_name_).append(".render){");
  statement.append(object_name_).append(".render(");
  // The capacity is reserved, so this copies from the statement's own first J.
  statement.append(statement.data() + json_start, json_size);
  statement.append(");}");
  return statement;
}

}  // namespace bz
