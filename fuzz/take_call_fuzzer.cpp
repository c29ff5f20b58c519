// Taking a call: any bytes posted as a text. A reference reader written here
// from the rules (strict JSON, the call's shape, exact then case-folded member
// names, the later duplicate counting, the method table, argument conversion)
// decides whether the text is a call and with which arguments; the bridge must
// agree on both. A taken call's arguments, written back as a call message by a
// minimal JSON writer, must be taken again as the same call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/method_table.h"
#include "bridge/bridge_layer.h"
#include "fuzz/check.h"
#include "fuzz/reference_utf8.h"

namespace {

using bz::fuzz::AppendUtf8;
using bz::fuzz::DecodeUtf8;

// One element of "params". Numbers, arrays and objects are checked for syntax and then kept only
// as kOther, which matches no parameter type but does no harm in a surplus position.
struct Param {
  enum class Kind { kText, kBoolean, kNull, kOther } kind = Kind::kOther;
  std::string text;
  bool boolean = false;
};

// A member that is missing or null leaves its field empty. That is no reading error: an empty
// scope or method is turned down later, in ReferenceTake.
struct Message {
  std::string scope;
  std::string method;
  std::vector<Param> params;
};

enum class Member { kNone, kScope, kMethod, kParams };

// Unicode simple case folding, as far as it reaches an ASCII lower-case
// letter: A-Z, U+017F LATIN SMALL LETTER LONG S and U+212A KELVIN SIGN.
char32_t Fold(char32_t c) {
  if (c >= 'A' && c <= 'Z')
    return c + ('a' - 'A');
  if (c == 0x017F)
    return 's';
  if (c == 0x212A)
    return 'k';
  return c;
}

// Only `name` is folded, so `lower` must be lower-case ASCII. The comparison goes by code points
// because lengths in bytes can differ: "params" spelled with U+017F at the end has 7 bytes and
// still matches.
bool FoldedEquals(std::string_view name, std::string_view lower) {
  std::size_t pos = 0;
  for (char expected : lower) {
    // DecodeUtf8 reads the byte at `pos` without a bounds check, so the end has to be caught
    // first.
    if (pos == name.size())
      return false;
    const auto decoded = DecodeUtf8(name, pos);
    if (decoded.length == 0 || Fold(decoded.value) != static_cast<char32_t>(expected))
      return false;
    pos += decoded.length;
  }
  // Rejects a longer name that merely begins with `lower`, such as "scopes".
  return pos == name.size();
}

Member MemberFor(std::string_view name) {
  // All exact names are tried before any folded one, so an exact match wins.
  for (auto [text, member] :
       {std::pair{"scope", Member::kScope}, std::pair{"method", Member::kMethod},
        std::pair{"params", Member::kParams}}) {
    if (name == text)
      return member;
  }
  for (auto [text, member] :
       {std::pair{"scope", Member::kScope}, std::pair{"method", Member::kMethod},
        std::pair{"params", Member::kParams}}) {
    if (FoldedEquals(name, text))
      return member;
  }
  return Member::kNone;
}

// Strict JSON (RFC 8259): no limit on numbers or nesting, raw bytes inside
// strings read as UTF-8 with each invalid byte as U+FFFD, escaped lone
// surrogates as U+FFFD.
class Reader {
 public:
  // Keeps a view only; the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  // Fills the message as members arrive, so a later duplicate overwrites an earlier one. Bad
  // syntax anywhere, or a known member with a value of the wrong type, gives nullopt for the whole
  // text.
  std::optional<Message> ReadMessage() {
    Message message;
    SkipSpace();
    if (Literal("null")) {
      // every member missing
    } else if (Take('{')) {
      SkipSpace();
      // The empty object is handled apart, so that after a comma the loop insists on another key
      // and {"a":1,} fails.
      if (!Take('}')) {
        while (true) {
          std::string key;
          SkipSpace();
          if (!String(&key))
            return std::nullopt;
          SkipSpace();
          if (!Take(':'))
            return std::nullopt;
          SkipSpace();
          if (!MemberValue(MemberFor(key), message))
            return std::nullopt;
          SkipSpace();
          if (Take(','))
            continue;
          if (Take('}'))
            break;
          return std::nullopt;
        }
      }
    } else {
      return std::nullopt;
    }
    SkipSpace();
    if (pos_ != text_.size())
      return std::nullopt;
    return message;
  }

 private:
  bool MemberValue(Member member, Message& message) {
    // An unknown member is ignored, but its value must still be valid JSON.
    if (member == Member::kNone)
      return Value();
    // Null resets the field instead of leaving it alone: after "method":"ReadFile","method":null
    // the method is empty.
    if (Literal("null")) {
      if (member == Member::kScope)
        message.scope.clear();
      else if (member == Member::kMethod)
        message.method.clear();
      else
        message.params.clear();
      return true;
    }
    if (member == Member::kScope)
      return String(&message.scope);
    if (member == Member::kMethod)
      return String(&message.method);
    if (!Take('['))
      return false;
    // A repeated "params" replaces the earlier list rather than adding to it.
    message.params.clear();
    SkipSpace();
    if (Take(']'))
      return true;
    while (true) {
      SkipSpace();
      Param param;
      if (Peek() == '"') {
        param.kind = Param::Kind::kText;
        if (!String(&param.text))
          return false;
      } else if (Literal("true")) {
        param = {Param::Kind::kBoolean, {}, true};
      } else if (Literal("false")) {
        param = {Param::Kind::kBoolean, {}, false};
      } else if (Literal("null")) {
        // Null gets its own kind because ReferenceTake converts it, while the kinds left to
        // Value() below are refused there.
        param = {Param::Kind::kNull, {}, false};
      } else if (!Value()) {
        return false;
      }
      message.params.push_back(std::move(param));
      SkipSpace();
      if (Take(','))
        continue;
      return Take(']');
    }
  }

  // Any value, nested as deep as it goes, without recursion.
  bool Value() {
    // This stack stands in for recursion, so deep nesting costs heap memory and cannot overflow
    // the call stack. For [1,{"a":2}] it holds "[", then "[{" once the key is read, and the two
    // closers empty it again.
    std::vector<char> open;  // '[' or '{' for each container entered
    while (true) {
      SkipSpace();
      if (Take('{')) {
        SkipSpace();
        if (!Take('}')) {
          open.push_back('{');
          if (!Key())
            return false;
          // Goes back for the first value of the container. An empty container skips this and
          // counts as a finished value below.
          continue;
        }
      } else if (Take('[')) {
        SkipSpace();
        if (!Take(']')) {
          open.push_back('[');
          continue;
        }
      } else if (!Scalar()) {
        return false;
      }
      // After a value: close containers, or go on to the next element.
      while (true) {
        // With no container open, the value just finished is the outermost one.
        if (open.empty())
          return true;
        SkipSpace();
        if (Take(',')) {
          // In an object a comma must be followed by a key and colon; the break then returns to
          // the outer loop for the value.
          if (open.back() == '{' && !Key())
            return false;
          break;
        }
        // The closer has to fit the innermost container, so [1} fails.
        if (!Take(open.back() == '{' ? '}' : ']'))
          return false;
        open.pop_back();
      }
    }
  }

  // Leaves the position behind the colon. The name is validated but not kept.
  bool Key() {
    SkipSpace();
    if (!String(nullptr))
      return false;
    SkipSpace();
    return Take(':');
  }

  bool Scalar() {
    if (Peek() == '"')
      return String(nullptr);
    return Literal("true") || Literal("false") || Literal("null") || Number();
  }

  // Takes the longest number at the position. For "01" it takes just the 0, and the caller fails
  // on the 1, which is neither a comma nor a closer. A failure may leave the position moved; that
  // is harmless, as it ends the whole read.
  bool Number() {
    const auto digit = [&] {
      return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9';
    };
    const auto digits = [&] {
      // At least one digit is required, which rules out "1." and "1e+".
      if (!digit())
        return false;
      while (digit())
        ++pos_;
      return true;
    };
    Take('-');
    if (!Take('0') && !(Peek() >= '1' && Peek() <= '9' && digits()))
      return false;
    if (Take('.') && !digits())
      return false;
    if (Take('e') || Take('E')) {
      if (!Take('+'))
        Take('-');
      if (!digits())
        return false;
    }
    return true;
  }

  // Reads four hex digits as 0 to 0xFFFF, or returns -1 and leaves the position where it was.
  int Hex4() {
    if (text_.size() - pos_ < 4)
      return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_ + i];
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return -1;
      unit = unit * 16 + digit;
    }
    pos_ += 4;
    return unit;
  }

  // Reads a quoted string and decodes its escapes; with a null `out` it only validates. The target
  // is cleared first, so a duplicate member replaces the old text.
  bool String(std::string* out) {
    std::string ignored;
    std::string& value = out != nullptr ? *out : ignored;
    value.clear();
    if (!Take('"'))
      return false;
    while (true) {
      if (pos_ == text_.size())
        return false;
      const auto byte = static_cast<std::uint8_t>(text_[pos_]);
      if (byte == '"') {
        ++pos_;
        return true;
      }
      // Control characters, line breaks included, must be escaped inside a string.
      if (byte < 0x20)
        return false;
      if (byte >= 0x80) {
        const auto decoded = DecodeUtf8(text_, pos_);
        if (decoded.length == 0) {
          AppendUtf8(value, 0xFFFD);
          // Moves by one byte only, so the next byte gets its own chance to start a sequence: E2
          // 82 41 becomes U+FFFD, U+FFFD, "A".
          ++pos_;
        } else {
          value.append(text_.substr(pos_, decoded.length));
          pos_ += decoded.length;
        }
        continue;
      }
      ++pos_;
      if (byte != '\\') {
        value.push_back(static_cast<char>(byte));
        continue;
      }
      if (pos_ == text_.size())
        return false;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          value.push_back(escape);
          break;
        case 'b':
          value.push_back('\b');
          break;
        case 'f':
          value.push_back('\f');
          break;
        case 'n':
          value.push_back('\n');
          break;
        case 'r':
          value.push_back('\r');
          break;
        case 't':
          value.push_back('\t');
          break;
        case 'u': {
          const int unit = Hex4();
          if (unit < 0)
            return false;
          if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_).starts_with("\\u")) {
            const std::size_t mark = pos_;
            pos_ += 2;
            const int low = Hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              AppendUtf8(value, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
              break;
            }
            pos_ = mark;  // the next escape is read on its own
          }
          AppendUtf8(value, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
          break;
        }
        default:
          return false;
      }
    }
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  // The '\0' at the end matches nothing the callers look for, so they need no bounds check of
  // their own.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Moves only on a match. It does not look behind the word: "nullx" matches here, and the caller
  // then fails on the "x".
  bool Literal(std::string_view word) {
    if (text_.substr(pos_).starts_with(word)) {
      pos_ += word.size();
      return true;
    }
    return false;
  }

  std::string_view text_;
  // Stays at or below text_.size(); substr would throw beyond it.
  std::size_t pos_ = 0;
};

enum class Type { kText, kBoolean };

struct Operation {
  std::string_view name;
  std::vector<Type> params;
};

// The operations and their parameter types, written out again.
const std::vector<Operation>& Operations() {
  // Must be kept in step with the program's method table, or the target reports a disagreement.
  // The order is free, as the lookup goes by name.
  static const std::vector<Operation> operations = {
      {"MoveFile", {Type::kText, Type::kText}},
      {"OpenBrowser", {Type::kText}},
      {"OpenDataFolder", {}},
      {"PromptForFolder", {}},
      {"ReadDirectory", {Type::kText}},
      {"ReadFile", {Type::kText}},
      {"UnzipFile", {Type::kText}},
      {"WriteFile", {Type::kText, Type::kText, Type::kBoolean}},
  };
  return operations;
}

using Value = std::variant<std::string, bool>;

struct ExpectedCall {
  // Views a literal in Operations(), so it outlives the message it was matched against.
  std::string_view method;
  std::vector<Value> arguments;
};

// Unlike member names, the scope and method values must match exactly, including case.
std::optional<ExpectedCall> ReferenceTake(std::string_view text) {
  std::optional<Message> message = Reader(text).ReadMessage();
  if (!message || message->scope != "api")
    return std::nullopt;
  for (const Operation& operation : Operations()) {
    if (operation.name != message->method)
      continue;
    // Too few parameters refuse the call; surplus ones are ignored, whatever their kind.
    if (message->params.size() < operation.params.size())
      return std::nullopt;
    ExpectedCall call{operation.name, {}};
    for (std::size_t i = 0; i < operation.params.size(); ++i) {
      const Param& param = message->params[i];
      // Null becomes the empty value of the expected type: WriteFile with ["a",null,null] gets
      // "a", "" and false. Otherwise the kind must fit, with no conversion between text and
      // boolean.
      if (param.kind == Param::Kind::kNull)
        call.arguments.push_back(operation.params[i] == Type::kText ? Value(std::string())
                                                                    : Value(false));
      else if (operation.params[i] == Type::kText && param.kind == Param::Kind::kText)
        call.arguments.push_back(param.text);
      else if (operation.params[i] == Type::kBoolean && param.kind == Param::Kind::kBoolean)
        call.arguments.push_back(param.boolean);
      else
        return std::nullopt;
    }
    return call;
  }
  return std::nullopt;
}

// Copies the views into owned strings, so that both sides compare as the same variant type.
std::vector<Value> Arguments(const bz::TakenCall& call) {
  std::vector<Value> values;
  for (const bz::Argument& argument : call.arguments) {
    if (const auto* text = std::get_if<std::string_view>(&argument))
      values.emplace_back(std::string(*text));
    else
      values.emplace_back(std::get<bool>(argument));
  }
  return values;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      out += "\\u00";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// Builds a message that Reader would accept too, such as
// {"scope":"api","method":"ReadFile","params":["a"]}.
std::string CallText(std::string_view method, const std::vector<Value>& arguments) {
  std::string text = "{\"scope\":\"api\",\"method\":";
  AppendJsonString(text, method);
  text += ",\"params\":[";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0)
      text.push_back(',');
    if (const auto* string = std::get_if<std::string>(&arguments[i]))
      AppendJsonString(text, *string);
    else
      text += std::get<bool>(arguments[i]) ? "true" : "false";
  }
  text += "]}";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once and passed to both TakeCall calls, which lets the entries be compared directly at
  // the end.
  static const std::vector<bz::MethodEntry> table = bz::MakeMethodTable();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<bz::TakenCall> taken = bz::TakeCall("api", table, text);
  const std::optional<ExpectedCall> expected = ReferenceTake(text);
  FUZZ_CHECK(taken.has_value() == expected.has_value());
  // Both sides refused the text, so there are no arguments to compare.
  if (!taken)
    return 0;
  FUZZ_CHECK(taken->entry->name == expected->method);
  const std::vector<Value> arguments = Arguments(*taken);
  FUZZ_CHECK(arguments == expected->arguments);
  // The round trip below relies on this: an invalid byte would be read back as U+FFFD and differ.
  for (const Value& argument : arguments) {
    if (const auto* string = std::get_if<std::string>(&argument))
      FUZZ_CHECK(bz::fuzz::ValidUtf8(*string));
  }

  // Held in a named string because the arguments of `again` are string_views that may point into
  // it.
  const std::string again_text = CallText(taken->entry->name, arguments);
  const std::optional<bz::TakenCall> again = bz::TakeCall("api", table, again_text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->entry == taken->entry);
  FUZZ_CHECK(Arguments(*again) == arguments);
  return 0;
}
