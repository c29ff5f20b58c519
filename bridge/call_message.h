// Reading a posted text as a call message: one JSON value, an object or null,
// whose "scope", "method" and "params" members are matched exactly first and
// then by Unicode simple case folding, the later of two duplicates counting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bz {

// One element of "params", kept only as far as argument conversion needs it.
struct ParamValue {
  enum class Kind { kText, kBoolean, kNull, kOther } kind = Kind::kNull;
  std::string_view text;  // Kind::kText, escapes decoded; points into CallMessage::buffer
  bool boolean = false;   // Kind::kBoolean
};

struct CallMessage {
  // The text, decoded in place: the strings of "params" point into it, so a
  // large argument is never copied.
  std::string buffer;
  std::string scope;               // missing or null: empty
  std::string method;              // missing or null: empty
  std::vector<ParamValue> params;  // missing or null: empty
};

// The call message that `text` reads as, or nullopt when it is not one JSON
// value or has the wrong shape. Strings read invalid UTF-8 bytes and escaped
// lone surrogates as U+FFFD.
std::optional<CallMessage> ReadCallMessage(std::string_view text);

// True when `name` equals `member` (ASCII lower case) under Unicode simple
// case folding.
bool MatchesFolded(std::string_view name, std::string_view member);

}  // namespace bz
