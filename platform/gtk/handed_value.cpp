/*
 * Splits a large statement into its text and the rest of its record, copies a text into sealed
 * memory, and rebuilds a statement from the pieces. HandedValueOf and StatementOf must agree on
 * record_cut, the byte offset in the record where the text belongs.
 */
#include "platform/gtk/handed_value.h"

#include <fcntl.h>

#include "common/gradual_release.h"
#include "common/syscall.h"
#include "common/utf8.h"

namespace bz {

std::optional<HandedValue> HandedValueOf(const ValueStatement& statement,
                                         const std::shared_ptr<const std::string>& made) {
  // The record counts too: 200 KiB of text with 60 KiB of head and tail passes the 256 KiB limit.
  const std::size_t size =
      statement.json_head().size() + statement.text().size() + statement.json_tail().size();
  // The shim applies a data sync to `api` only.
  if (size < kLargeValue ||
      (statement.form() == ValueForm::kDataSync && statement.object_name() != "api"))
    return std::nullopt;
  HandedValue value{statement.form(), made, {}, 0};
  if (made == nullptr || !ReplacesTo(statement.text(), *made))
    value.text = std::shared_ptr<const std::string>(
        new std::string(ReplaceInvalidUtf8(statement.text())), [](const std::string* text) {
          // The cast is valid because the string was created non-const; the owner deletes it after
          // ReleaseGradually returns.
          std::unique_ptr<std::string> owned(const_cast<std::string*>(text));
          ReleaseGradually(*owned);
        });
  if (statement.form() == ValueForm::kDataSync) {
    value.record = statement.json_head() + statement.json_tail();
    // A 12-byte head and 5-byte tail give a 17-byte record cut at 12.
    value.record_cut = statement.json_head().size();
  }
  return value;
}

ErrorOr<UniqueFd> TextInMemory(std::string_view text) {
  UniqueFd file = TRY(sys::MemfdCreate("brenikzarp-value"));
  TRY(sys::WriteAll(file.get(), text));
  // Sealing comes last, as F_SEAL_WRITE would make the write fail.
  TRY(sys::AddSeals(file.get(), F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE));
  return file;
}

std::string StatementOf(ValueForm form,
                        std::string_view text,
                        std::string_view record,
                        std::size_t record_cut) {
  if (form == ValueForm::kFileData)
    return ValueStatement::FileData(text).Statement();
  // "api" fits because HandedValueOf passes no data sync for another object.
  return ValueStatement::DataSync("api", std::string(record.substr(0, record_cut)), text,
                                  std::string(record.substr(record_cut)))
      .Statement();
}

}  // namespace bz
