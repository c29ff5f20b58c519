#include "bridge/call_message.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>

#include "common/json_repair.h"
#include "common/utf8.h"

namespace bz {

namespace {

enum class Member { kNone, kScope, kMethod, kParams };

Member MemberNamed(std::string_view name) {
  if (name == "scope")
    return Member::kScope;
  if (name == "method")
    return Member::kMethod;
  if (name == "params")
    return Member::kParams;
  if (MatchesFolded(name, "scope"))
    return Member::kScope;
  if (MatchesFolded(name, "method"))
    return Member::kMethod;
  if (MatchesFolded(name, "params"))
    return Member::kParams;
  return Member::kNone;
}

// Walks the document in order. Depth 0 is the root, 1 the message's members,
// 2 the elements of "params"; anything deeper is skipped.
class CallReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CallReader> {
 public:
  explicit CallReader(CallMessage& message) : message_(message) {}

  bool Null() {
    if (depth_ == 0)
      return true;  // null reads as a message with every member missing
    if (depth_ == 1)
      return MemberNull();
    if (depth_ == 2 && in_params_)
      message_.params.push_back({ParamValue::Kind::kNull, {}, false});
    return true;
  }
  bool Bool(bool value) {
    if (depth_ == 1)
      return member_ == Member::kNone;
    if (depth_ == 2 && in_params_)
      message_.params.push_back({ParamValue::Kind::kBoolean, {}, value});
    return depth_ > 0;
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return Scalar(); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (depth_ == 1) {
      if (member_ == Member::kScope)
        message_.scope.assign(text, length);
      else if (member_ == Member::kMethod)
        message_.method.assign(text, length);
      return member_ != Member::kParams;
    }
    if (depth_ == 2 && in_params_)
      message_.params.push_back({ParamValue::Kind::kText, std::string_view(text, length), false});
    return depth_ > 0;
  }
  bool StartObject() { return Open(/*is_array=*/false); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (depth_ == 1)
      member_ = MemberNamed(std::string_view(text, length));
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(/*is_array=*/true); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

 private:
  bool Scalar() {
    if (depth_ == 1)
      return member_ == Member::kNone;
    if (depth_ == 2 && in_params_)
      message_.params.push_back({ParamValue::Kind::kOther, {}, false});
    return depth_ > 0;
  }

  bool MemberNull() {
    if (member_ == Member::kScope)
      message_.scope.clear();
    else if (member_ == Member::kMethod)
      message_.method.clear();
    else if (member_ == Member::kParams)
      message_.params.clear();
    return true;
  }

  bool Open(bool is_array) {
    if (depth_ == 0 && is_array)
      return false;  // the root must be an object or null
    if (depth_ == 1) {
      if (member_ == Member::kScope || member_ == Member::kMethod)
        return false;
      if (member_ == Member::kParams) {
        if (!is_array)
          return false;
        message_.params.clear();  // a later "params" replaces an earlier one
        in_params_ = true;
      }
    } else if (depth_ == 2 && in_params_) {
      message_.params.push_back({ParamValue::Kind::kOther, {}, false});
    }
    ++depth_;
    return true;
  }

  bool Close() {
    --depth_;
    if (depth_ == 1)
      in_params_ = false;
    return true;
  }

  CallMessage& message_;
  int depth_ = 0;
  Member member_ = Member::kNone;
  bool in_params_ = false;
};

// The code point at `pos` and its length; invalid bytes never reach here,
// since the text was made valid UTF-8 before it was read.
char32_t DecodeAt(std::string_view text, std::size_t pos, std::size_t& length) {
  length = Utf8SequenceLength(text, pos);
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
      return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    case 4:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
             (byte(3) & 0x3Fu);
    default:
      length = 1;
      return 0xFFFD;
  }
}

// Simple case folding onto an ASCII lower-case letter: the letters themselves,
// and the two characters outside ASCII that fold onto one (U+017F onto "s",
// U+212A KELVIN SIGN onto "k").
char32_t FoldToAscii(char32_t c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 'a';
  if (c == 0x017F)
    return 's';
  if (c == 0x212A)
    return 'k';
  return c;
}

// True when `token` is one JSON number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool IsJsonNumber(std::string_view token) {
  std::size_t pos = 0;
  const auto digits = [&] {
    const std::size_t start = pos;
    while (pos < token.size() && token[pos] >= '0' && token[pos] <= '9')
      ++pos;
    return pos > start;
  };
  if (pos < token.size() && token[pos] == '-')
    ++pos;
  if (pos < token.size() && token[pos] == '0')
    ++pos;
  else if (!digits())
    return false;
  if (pos < token.size() && token[pos] == '.') {
    ++pos;
    if (!digits())
      return false;
  }
  if (pos < token.size() && (token[pos] == 'e' || token[pos] == 'E')) {
    ++pos;
    if (pos < token.size() && (token[pos] == '+' || token[pos] == '-'))
      ++pos;
    if (!digits())
      return false;
  }
  return pos == token.size();
}

// RapidJSON refuses a number beyond the range of a double even when it hands
// numbers over as text. Rewrites every number outside strings as "0" padded
// with blanks, which reads as the same shape; a run of number characters that
// is not one number stays, so the text stays exactly as valid as it was.
void NeutraliseNumbers(std::string& text) {
  const auto in_number = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  bool in_string = false;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (in_string) {
      if (c == '\\')
        ++pos;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9'))
      continue;
    std::size_t end = pos;
    while (end < text.size() && in_number(text[end]))
      ++end;
    if (IsJsonNumber(std::string_view(text).substr(pos, end - pos))) {
      text[pos] = '0';
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(pos) + 1,
                text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    }
    pos = end - 1;
  }
}

// Reads the message's buffer in place into its members.
rapidjson::ParseErrorCode Parse(CallMessage& message) {
  CallReader handler(message);
  rapidjson::InsituStringStream stream(message.buffer.data());
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                              rapidjson::kParseNumbersAsStringsFlag;
  return reader.Parse<kFlags>(stream, handler).Code();
}

}  // namespace

bool MatchesFolded(std::string_view name, std::string_view member) {
  std::size_t pos = 0;
  for (char expected : member) {
    if (pos >= name.size())
      return false;
    std::size_t length = 0;
    char32_t c = DecodeAt(name, pos, length);
    if (FoldToAscii(c) != static_cast<char32_t>(expected))
      return false;
    pos += length;
  }
  return pos == name.size();
}

std::optional<CallMessage> ReadCallMessage(std::string_view text) {
  CallMessage message;
  if (!MakeReadableInPlace(text, message.buffer))
    return std::nullopt;  // never a call, though the reader would not see why
  rapidjson::ParseErrorCode error = Parse(message);
  if (error == rapidjson::kParseErrorNumberTooBig) {
    // JSON puts no limit on numbers, and a call never uses a number's value.
    message = CallMessage{};
    // The text was readable a moment ago; the first reading spent the buffer.
    static_cast<void>(MakeReadableInPlace(text, message.buffer));
    NeutraliseNumbers(message.buffer);
    error = Parse(message);
  }
  if (error != rapidjson::kParseErrorNone)
    return std::nullopt;
  return message;
}

}  // namespace bz
