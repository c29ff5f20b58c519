// What the window hands the page's shim in place of a statement that carries
// a large text (common/window/value_statement.h): the text as the page would
// get it from the statement, and for a data sync the rest of the record.
// The page extension takes them in the page's process
// (platform/gtk/page_extension/value_message.h), so the UI thread never
// builds, converts or copies a script of their size.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"
#include "common/window/value_statement.h"

namespace bz {

// Statements of at least this many bytes of text are handed apart.
inline constexpr std::size_t kLargeValue = 256 * 1024;

struct HandedValue {
  ValueForm form;
  // Valid UTF-8: each invalid byte of the statement's text as U+FFFD, which
  // is the string its literal or its JSON gives. Never changed once made;
  // given back gradually by whichever thread drops it last.
  std::shared_ptr<const std::string> text;
  // kDataSync: the record's JSON with an empty FileData, which the shim
  // parses and then gives `text` as its FileData; and where that value goes.
  std::string record;
  std::size_t record_cut = 0;
};

// What to hand for `statement`, made on the thread that hands it over;
// nullopt when it is small or of a kind the shim does not apply. `made` is
// the text made for an earlier statement, taken again when it is the same: a
// data sync mostly carries the FileData that the statement before it gave.
std::optional<HandedValue> HandedValueOf(const ValueStatement& statement,
                                         const std::shared_ptr<const std::string>& made);

// `text` in a memory file of its own, sealed: the page's process maps it as
// it is, and nothing can change or shorten it meanwhile.
ErrorOr<UniqueFd> TextInMemory(std::string_view text);

// A statement with the same effect, for when the page extension cannot take them.
std::string StatementOf(ValueForm form,
                        std::string_view text,
                        std::string_view record,
                        std::size_t record_cut);

}  // namespace bz
