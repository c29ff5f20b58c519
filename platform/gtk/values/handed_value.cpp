/*
 * Turns a large statement into pieces for the page's process, and such pieces back into a
 * statement. HandedValueOf keeps the text made earlier if it still matches; otherwise MadeInParts
 * cuts the source with PartEnd, appends each repaired part to the whole and hands it out through
 * TextInMemory. A file that cannot be made stops the handing but not the making, so the whole text
 * is there either way.
 */
#include "platform/gtk/values/handed_value.h"

#include <fcntl.h>

#include "common/gradual_release.h"
#include "common/syscall.h"
#include "common/utf8.h"

namespace bz {

namespace {

// The text the page gets of `text`, made and handed a part at a time.
std::shared_ptr<const std::string> MadeInParts(std::string_view text,
                                               const HandPart& hand_part,
                                               HandedValue& value) {
  std::shared_ptr<std::string> made(new std::string, [](std::string* owned) {
    ReleaseGradually(*owned);
    delete owned;
  });
  // An invalid byte grows from one byte to the three of U+FFFD, so the extra quarter covers one
  // invalid byte in eight without another allocation.
  made->reserve(text.size() + text.size() / 4);
  std::size_t pos = 0;
  do {
    const std::size_t end = PartEnd(text, pos);
    const std::size_t at = made->size();
    AppendReplacingInvalidUtf8(*made, text.substr(pos, end - pos));
    if (value.parts_whole) {
      // This view lasts only until the next append, which may move the string; the part is written
      // to its file before that.
      const std::string_view part = std::string_view(*made).substr(at);
      if (ErrorOr<UniqueFd> file = TextInMemory(part); !file.is_error())
        hand_part(file.release_value(), part.size());
      else
        value.parts_whole = false;
    }
    ++value.parts;
    pos = end;
  } while (pos < text.size());
  return made;
}

}  // namespace

std::optional<HandedValue> HandedValueOf(const ValueStatement& statement,
                                         const std::shared_ptr<const std::string>& made,
                                         const HandPart& hand_part) {
  // The JSON around the text counts too, so a short text in a large record is also handed apart.
  const std::size_t size =
      statement.json_head().size() + statement.text().size() + statement.json_tail().size();
  // The shim applies a data sync to `api` only.
  if (size < kLargeValue ||
      (statement.form() == ValueForm::kDataSync && statement.object_name() != "api"))
    return std::nullopt;
  HandedValue value{statement.form(), made, {}, 0};
  if (made == nullptr || !ReplacesTo(statement.text(), *made))
    value.text = MadeInParts(statement.text(), hand_part, value);
  if (statement.form() == ValueForm::kDataSync) {
    value.record = statement.json_head() + statement.json_tail();
    // Marks where the head ends, so StatementOf can split the record there again.
    value.record_cut = statement.json_head().size();
  }
  return value;
}

std::size_t PartEnd(std::string_view text, std::size_t pos) {
  const std::size_t end = pos + kValuePart;
  if (end >= text.size())
    return text.size();
  // A valid character that holds text[end] starts at most three bytes before
  // it, at the first byte back that is no continuation byte.
  for (std::size_t start = end - 1; start > pos && start + 3 >= end; --start) {
    if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      continue;
    // A three-byte character that starts at end - 1 would reach end + 2, so the part stops before
    // it; one that finishes exactly at end stays in.
    return start + Utf8SequenceLength(text, start) > end ? start : end;
  }
  return end;
}

ErrorOr<UniqueFd> TextInMemory(std::string_view text) {
  UniqueFd file = TRY(sys::MemfdCreate("brenikzarp-value"));
  TRY(sys::WriteAll(file.get(), text));
  // The seals come after the write, because F_SEAL_WRITE would refuse it.
  TRY(sys::AddSeals(file.get(), F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE));
  return file;
}

std::string StatementOf(ValueForm form,
                        std::string_view text,
                        std::string_view record,
                        std::size_t record_cut) {
  if (form == ValueForm::kFileData)
    return ValueStatement::FileData(text).Statement();
  // The cut must not lie beyond the record's end, or substr throws.
  return ValueStatement::DataSync("api", std::string(record.substr(0, record_cut)), text,
                                  std::string(record.substr(record_cut)))
      .Statement();
}

}  // namespace bz
