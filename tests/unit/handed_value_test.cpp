// A statement with a large text reaches the page as that text and, for a data
// sync, the rest of the record; when the relay cannot fetch them, the
// statement built from them again must have the original's effect.
#include "platform/gtk/handed_value.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "bridge/record_json.h"
#include "bridge/sys_api.h"
#include "common/syscall.h"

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

TEST(HandedValueTest, FileDataIsTheTextWithInvalidBytesReplaced) {
  const std::string text = Large(kPiece);
  std::optional<HandedValue> value = HandedValueOf(ValueStatement::FileData(text), nullptr);
  ASSERT_TRUE(value);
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
  std::optional<HandedValue> value = HandedValueOf(DataSync("api", record), nullptr);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->form, ValueForm::kDataSync);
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
      HandedValueOf(ValueStatement::FileData(record.FileData), nullptr)->text;
  EXPECT_TRUE(HandedValueOf(DataSync("api", record), made)->text == made);
  // Another invalid byte gives the same text.
  record.FileData[record.FileData.find('\xff')] = '\xfe';
  EXPECT_TRUE(HandedValueOf(DataSync("api", record), made)->text == made);
  record.FileData[record.FileData.find('j')] = 'k';
  const std::shared_ptr<const std::string> remade =
      HandedValueOf(DataSync("api", record), made)->text;
  EXPECT_TRUE(remade != made);
  EXPECT_TRUE(remade->size() == made->size() && *remade != *made);
}

TEST(HandedValueTest, OtherStatementsAreEvaluatedAsTheyAre) {
  SysAPI small, other;
  small.FileData = "small";
  other.FileData = Large("xxxxxxxx");
  EXPECT_FALSE(HandedValueOf(ValueStatement::FileData("small"), nullptr));
  EXPECT_FALSE(HandedValueOf(DataSync("api", small), nullptr));
  // The shim applies a data sync of `api` only.
  EXPECT_FALSE(HandedValueOf(DataSync("other", other), nullptr));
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
