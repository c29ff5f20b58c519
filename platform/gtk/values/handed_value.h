// What the window hands the page's shim in place of a statement that carries
// a large text (common/window/value_statement.h): the text as the page would
// get it from the statement, and for a data sync the rest of the record.
// The page extension takes them in the page's process
// (platform/gtk/values/value_message.h), so the UI thread never
// builds, converts or copies a script of their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// A text made anew is made and handed in parts of about this many bytes of
// the statement's text, so that the page's process makes the string of one
// part while the next is made here.
inline constexpr std::size_t kValuePart = 8 * 1024 * 1024;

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
  // How many parts `text` was made in (at least one), or 0 when `text` is
  // the one made before.
  std::uint32_t parts = 0;
  // False when a part's file could not be made, after which no part is
  // handed: the page then gets the statement instead.
  bool parts_whole = true;
};

// Takes each part of a text made anew, in order, in a memory file of its own
// (TextInMemory) with its size.
using HandPart = std::function<void(UniqueFd part, std::size_t size)>;

// What to hand for `statement`, made on the thread that hands it over;
// nullopt when it is small or of a kind the shim does not apply. `made` is
// the text made for an earlier statement, taken again when it is the same: a
// data sync mostly carries the FileData that the statement before it gave.
// Otherwise the text is made a part at a time, each part going to
// `hand_part` as soon as it is made; an empty text is one empty part.
std::optional<HandedValue> HandedValueOf(const ValueStatement& statement,
                                         const std::shared_ptr<const std::string>& made,
                                         const HandPart& hand_part);

// Where the part of `text` that starts at `pos` ends: about kValuePart bytes
// on, where no valid character is cut, so each part is made the same alone
// as within the whole.
std::size_t PartEnd(std::string_view text, std::size_t pos);

// `text` in a memory file of its own, sealed: the page's process maps it as
// it is, and nothing can change or shorten it meanwhile.
ErrorOr<UniqueFd> TextInMemory(std::string_view text);

// A statement with the same effect, for when the page extension cannot take them.
std::string StatementOf(ValueForm form,
                        std::string_view text,
                        std::string_view record,
                        std::size_t record_cut);

}  // namespace bz
