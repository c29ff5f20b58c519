// A statement with a large text reaches the page as that text, in parts, and
// for a data sync the rest of the record; when the page extension cannot take
// them, the statement built from them again must have the original's effect.
#include "platform/gtk/values/handed_value.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/record_json.h"
#include "bridge/sys_api.h"
#include "common/syscall.h"
#include "common/utf8.h"

namespace bz {
namespace {

// `piece`, of eight bytes or more, as often as makes a large text of it.
std::string Large(std::string_view piece) {
  std::string text;
  for (std::size_t i = 0; i < kLargeValue; i += 8)
    text.append(piece);
  return text;
}

// Every class the literal and the JSON escape, and invalid bytes.
const std::string kPiece =
    std::string("a\\b'c\"d\ne\rf\u2028g\u2029h<&>") + '\0' + "i\xff\xc0\x80j";
const std::string kValidPiece =
    std::string("a\\b'c\"d\ne\rf\u2028g\u2029h<&>") + '\0' + "i\ufffd\ufffd\ufffdj";

// What HandedValueOf hands over: the value, and each part as its file holds it.
struct Handed {
  std::optional<HandedValue> value;
  std::vector<std::string> parts;

  std::string Joined() const {
    std::string joined;
    for (const std::string& part : parts)
      joined += part;
    return joined;
  }
};

Handed Hand(const ValueStatement& statement,
            const std::shared_ptr<const std::string>& made = nullptr) {
  Handed handed;
  handed.value = HandedValueOf(statement, made, [&handed](UniqueFd part, std::size_t size) {
    EXPECT_FALSE(sys::Seek(part.get(), 0, SEEK_SET).is_error());
    ErrorOr<std::string> read = sys::ReadAll(part.get());
    ASSERT_FALSE(read.is_error());
    EXPECT_EQ(read->size(), size);
    handed.parts.push_back(read.release_value());
  });
  if (handed.value) {
    EXPECT_EQ(handed.value->parts, handed.parts.size());
  }
  return handed;
}

TEST(HandedValueTest, FileDataIsTheTextWithInvalidBytesReplaced) {
  const std::string text = Large(kPiece);
  Handed handed = Hand(ValueStatement::FileData(text));
  std::optional<HandedValue>& value = handed.value;
  ASSERT_TRUE(value);
  EXPECT_TRUE(value->parts_whole);
  EXPECT_TRUE(handed.Joined() == *value->text);
  EXPECT_EQ(value->form, ValueForm::kFileData);
  // Compared as truth values: a failure would print megabytes.
  EXPECT_TRUE(*value->text == Large(kValidPiece));
  EXPECT_TRUE(StatementOf(value->form, *value->text, {}, 0) ==
              ValueStatement::FileData(Large(kValidPiece)).Statement());
}

TEST(HandedValueTest, DataSyncIsTheRecordApartFromItsFileData) {
  SysAPI record;
  record.DataPath = "/home/me/.local/share/BrenikZarp/";
  record.FileList = "a\nb \"c\"";
  record.FileData = Large(kValidPiece);
  Handed handed = Hand(DataSync("api", record));
  std::optional<HandedValue>& value = handed.value;
  ASSERT_TRUE(value);
  EXPECT_EQ(value->form, ValueForm::kDataSync);
  EXPECT_TRUE(handed.Joined() == record.FileData);
  EXPECT_TRUE(*value->text == record.FileData);
  SysAPI without = record;
  without.FileData.clear();
  EXPECT_EQ(value->record, RecordJson(without));
  EXPECT_TRUE(StatementOf(value->form, *value->text, value->record, value->record_cut) ==
              DataSyncStatement("api", record));
}

// The data sync after a FileData assignment takes the text made for it, and
// only when its own text gives the same. (Compared as truth values: a failure
// would print megabytes.)
TEST(HandedValueTest, ATextMadeBeforeIsTakenWhenItGivesTheSame) {
  SysAPI record;
  record.FileData = Large(kPiece);
  const std::shared_ptr<const std::string> made =
      Hand(ValueStatement::FileData(record.FileData)).value->text;
  // Taken again, nothing is handed in parts.
  Handed again = Hand(DataSync("api", record), made);
  EXPECT_TRUE(again.value->text == made);
  EXPECT_EQ(again.value->parts, 0u);
  // Another invalid byte gives the same text.
  record.FileData[record.FileData.find('\xff')] = '\xfe';
  EXPECT_TRUE(Hand(DataSync("api", record), made).value->text == made);
  record.FileData[record.FileData.find('j')] = 'k';
  Handed remade = Hand(DataSync("api", record), made);
  EXPECT_TRUE(remade.value->text != made);
  EXPECT_TRUE(remade.value->text->size() == made->size() && *remade.value->text != *made);
  EXPECT_TRUE(remade.Joined() == *remade.value->text);
}

TEST(HandedValueTest, OtherStatementsAreEvaluatedAsTheyAre) {
  SysAPI small, other;
  small.FileData = "small";
  other.FileData = Large("xxxxxxxx");
  EXPECT_FALSE(Hand(ValueStatement::FileData("small")).value);
  EXPECT_FALSE(Hand(DataSync("api", small)).value);
  // The shim applies a data sync of `api` only.
  EXPECT_FALSE(Hand(DataSync("other", other)).value);
}

// Each part is made alone, so a part that ended inside a valid character
// would give U+FFFD for its bytes; an invalid sequence cut in two gives the
// same either way. The characters sit across the first part's end.
TEST(HandedValueTest, PartsJoinToTheWholeWhereverACharacterFalls) {
  for (const std::string_view bytes : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                       // A stray continuation byte after a character of four.
                                       "\xf0\x9f\x98\x80\x80",
                                       // Characters cut short, and a lead byte that starts none.
                                       "\xf0\x9f\x98", "\xe2\x82", "\xff\x80\x80\x80"}) {
    for (std::size_t before = 1; before <= bytes.size(); ++before) {
      std::string text(kValuePart - before, 'a');
      text.append(bytes).append(kPiece);
      Handed handed = Hand(ValueStatement::FileData(text));
      ASSERT_TRUE(handed.value);
      EXPECT_EQ(handed.parts.size(), 2u);
      EXPECT_TRUE(handed.Joined() == ReplaceInvalidUtf8(text))
          << testing::PrintToString(std::string(bytes)) << " " << before;
    }
  }
}

// A data sync whose record is large and whose FileData is empty still hands
// that text, as one empty part.
TEST(HandedValueTest, AnEmptyTextIsOneEmptyPart) {
  SysAPI record;
  record.FileList = Large("name\nxyz");
  Handed handed = Hand(DataSync("api", record));
  ASSERT_TRUE(handed.value);
  EXPECT_EQ(handed.parts, std::vector<std::string>{""});
}

// The page's process maps the file at the size the window names, so the
// file must hold the text and stay as it is.
TEST(HandedValueTest, TextInMemoryHoldsTheTextSealed) {
  for (const std::string& text : {std::string("caf\xc3\xa9 \0 end", 10), std::string()}) {
    ErrorOr<UniqueFd> file = TextInMemory(text);
    ASSERT_FALSE(file.is_error()) << file.error().Text();
    ASSERT_FALSE(sys::Seek(file->get(), 0, SEEK_SET).is_error());
    ErrorOr<std::string> read = sys::ReadAll(file->get());
    ASSERT_FALSE(read.is_error());
    EXPECT_EQ(*read, text);
    // Shortening, which would fault the mapping, and growing, and writing.
    const off_t size = static_cast<off_t>(text.size());
    for (ErrorOr<void> change :
         {sys::Truncate(file->get(), size > 0 ? size - 1 : 1), sys::Truncate(file->get(), size + 1),
          sys::WriteAll(file->get(), "x")}) {
      ASSERT_TRUE(change.is_error());
      EXPECT_EQ(change.error().code(), EPERM);
    }
  }
}

}  // namespace
}  // namespace bz
