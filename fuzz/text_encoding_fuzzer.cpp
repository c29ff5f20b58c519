// The record's JSON form and both script literals: read back, each gives the
// texts it was made from with every invalid UTF-8 byte as U+FFFD, and the
// output is valid UTF-8 with nothing raw that would end a script early.
#include <rapidjson/document.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/record_json.h"
#include "bridge/sys_api.h"
#include "common/script_literal.h"
#include "common/utf8.h"
#include "fuzz/check.h"
#include "fuzz/reference_utf8.h"

namespace {

using bz::fuzz::AppendUtf8;
using bz::fuzz::DecodeUtf8;

bool HasRaw(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

void CheckRecordJson(const bz::SysAPI& record) {
  const std::string json = bz::RecordJson(record);
  FUZZ_CHECK(bz::fuzz::ValidUtf8(json));
  // Safe inside an HTML script and a script statement: no raw "<", ">", "&",
  // control byte, U+2028 or U+2029.
  for (char c : json)
    FUZZ_CHECK(c != '<' && c != '>' && c != '&' && static_cast<unsigned char>(c) >= 0x20);
  FUZZ_CHECK(!HasRaw(json, "\xE2\x80\xA8") && !HasRaw(json, "\xE2\x80\xA9"));

  rapidjson::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag>(
      json.data(), json.size());
  FUZZ_CHECK(!document.HasParseError());
  FUZZ_CHECK(document.IsObject());
  const std::array<std::pair<const char*, const std::string*>, 5> texts{{
      {"DataPath", &record.DataPath},
      {"OperativeSystem", &record.OperativeSystem},
      {"FileList", &record.FileList},
      {"ChosenFolder", &record.ChosenFolder},
      {"FileData", &record.FileData},
  }};
  FUZZ_CHECK(document.MemberCount() == texts.size() + 1);
  auto member = document.MemberBegin();
  for (const auto& [key, value] : texts) {
    FUZZ_CHECK(std::string_view(member->name.GetString()) == key);
    FUZZ_CHECK(member->value.IsString());
    const std::string_view parsed(member->value.GetString(), member->value.GetStringLength());
    FUZZ_CHECK(parsed == bz::ReplaceInvalidUtf8(*value));
    ++member;
  }
  FUZZ_CHECK(std::string_view(member->name.GetString()) == "Version");
  FUZZ_CHECK(member->value.IsInt64() && member->value.GetInt64() == record.Version);

  const std::string sync = bz::DataSyncStatement("api", record);
  FUZZ_CHECK(sync == "api.data=" + json + ";if(api.render){api.render(" + json + ");}");
}

// Reads the inside of a literal for `quote` as the page would, accepting only
// the escapes the literal rule writes. nullopt when the inside holds anything
// else, or a raw character that would end or break the literal.
std::optional<std::string> ReadLiteral(std::string_view literal, bz::Quote quote) {
  const char quote_char = static_cast<char>(quote);
  std::string value;
  for (std::size_t pos = 0; pos < literal.size();) {
    const auto decoded = DecodeUtf8(literal, pos);
    if (decoded.length == 0)
      return std::nullopt;
    const char32_t c = decoded.value;
    if (c == static_cast<char32_t>(quote_char) || c == '\n' || c == '\r' || c == 0 || c == 0x2028 ||
        c == 0x2029)
      return std::nullopt;
    if (c != '\\') {
      value.append(literal.substr(pos, decoded.length));
      pos += decoded.length;
      continue;
    }
    const std::string_view rest = literal.substr(pos + 1);
    if (rest.starts_with('\\') || rest.starts_with(quote_char)) {
      value.push_back(rest[0]);
      pos += 2;
    } else if (rest.starts_with('n')) {
      value.push_back('\n');
      pos += 2;
    } else if (rest.starts_with('r')) {
      value.push_back('\r');
      pos += 2;
    } else if (rest.starts_with("u2028")) {
      AppendUtf8(value, 0x2028);
      pos += 6;
    } else if (rest.starts_with("u2029")) {
      AppendUtf8(value, 0x2029);
      pos += 6;
    } else if (rest.starts_with("u0000")) {
      value.push_back('\0');
      pos += 6;
    } else {
      return std::nullopt;
    }
  }
  return value;
}

void CheckLiteral(std::string_view text, bz::Quote quote) {
  std::string literal;
  bz::AppendScriptLiteral(literal, text, quote);
  FUZZ_CHECK(bz::fuzz::ValidUtf8(literal));
  const std::optional<std::string> read = ReadLiteral(literal, quote);
  FUZZ_CHECK(read.has_value());
  FUZZ_CHECK(*read == bz::ReplaceInvalidUtf8(text));
  FUZZ_CHECK(bz::ScriptStatement("x='", text, quote, "';") == "x='" + literal + "';");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  // The helper the expectations come from, against the definition.
  FUZZ_CHECK(bz::ReplaceInvalidUtf8(whole) == bz::fuzz::ReplacedUtf8(whole));
  FUZZ_CHECK(bz::ReplacesTo(whole, bz::fuzz::ReplacedUtf8(whole)));
  FUZZ_CHECK(size == 0 || !bz::ReplacesTo(whole.substr(1), bz::fuzz::ReplacedUtf8(whole)) ||
             bz::fuzz::ReplacedUtf8(whole.substr(1)) == bz::fuzz::ReplacedUtf8(whole));
  FUZZ_CHECK(bz::IsValidUtf8(whole) == bz::fuzz::ValidUtf8(whole));

  CheckLiteral(whole, bz::Quote::kSingle);
  CheckLiteral(whole, bz::Quote::kDouble);

  FuzzedDataProvider provider(data, size);
  bz::SysAPI record;
  record.Version = provider.ConsumeIntegral<std::int64_t>();
  record.DataPath = provider.ConsumeRandomLengthString();
  record.OperativeSystem = provider.ConsumeRandomLengthString();
  record.FileList = provider.ConsumeRandomLengthString();
  record.ChosenFolder = provider.ConsumeRandomLengthString();
  record.FileData = provider.ConsumeRemainingBytesAsString();
  CheckRecordJson(record);
  return 0;
}
