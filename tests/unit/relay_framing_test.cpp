/*
 * Checks the readers for what the relay sends: bare numbers, the head in front of a posted text,
 * and the address of one piece of a text. The head and the address both carry a document name and
 * numbers, and the tables hold them to one strict spelling. Anything else must give no value
 * rather than a partial result.
 */
#include "platform/gtk/relay/relay_framing.h"

#include <gtest/gtest.h>

#include <string>

namespace bz {
namespace {

// A document name is exactly 32 lowercase hexadecimal digits; the tables below refuse it with a
// digit missing, in capitals or with a "g".
const std::string kName = "0123456789abcdef0123456789abcdef";

TEST(RelayFraming, ReadsOnlyTheNumbersTheRelayWrites) {
  struct Case {
    const char* digits;
    std::optional<std::uint64_t> number;
  };
  // A number has one to fifteen decimal digits, and a leading zero is accepted only as "0" itself.
  // Sixteen digits are refused whatever their value.
  const Case cases[] = {
      {"0", 0},
      {"7", 7},
      {"120", 120},
      {"999999999999999", 999999999999999},
      {"", std::nullopt},
      {"00", std::nullopt},
      {"012", std::nullopt},
      {"1000000000000000", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(ReadRelayNumber(c.digits), c.number);
  }
}

TEST(RelayFraming, ReadsThePostedHeadBeforeTheText) {
  struct Case {
    std::string message;
    bool read;
    std::uint64_t number;
    std::string text;
  };
  // A head is the name, a number and a colon, with nothing between name and number. The first
  // colon ends the head: in the "41:a:b:c" case the text starts at 32 + 2 + 1 = 35 and keeps its
  // own colons.
  const Case cases[] = {
      {kName + "0:", true, 0, ""},
      {kName + "0:text", true, 0, "text"},
      {kName + "41:a:b:c", true, 41, "a:b:c"},
      {kName + "999999999999999:x", true, 999999999999999, "x"},
      // The text may hold anything, a head's form included.
      {kName + "3:" + kName + "4:", true, 3, kName + "4:"},
      {kName + ":text", false, 0, ""},
      {kName + "01:text", false, 0, ""},
      {kName + "1000000000000000:text", false, 0, ""},
      {kName + "12", false, 0, ""},
      {kName.substr(1) + "1:text", false, 0, ""},
      {"0123456789ABCDEF0123456789abcdef1:text", false, 0, ""},
      {"0123456789abcdeg0123456789abcdef1:text", false, 0, ""},
      {"", false, 0, ""},
      {":", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::optional<PostedHead> head = ReadPostedHead(c.message);
    ASSERT_EQ(head.has_value(), c.read);
    // The assertion above has already matched the refusal, so there is no head to look into.
    if (!head)
      continue;
    EXPECT_EQ(head->document, kName);
    EXPECT_EQ(head->number, c.number);
    EXPECT_EQ(c.message.substr(head->text_start), c.text);
  }
}

TEST(RelayFraming, ReadsTheAddressOfATextsPiece) {
  // After the name come the text's number, its length, the piece's index and the count of pieces,
  // here 12, 8388608, 3 and 65536.
  const std::string base = std::string(kRelayTextAddress) + kName + "/";
  // The piece's document name points into the address.
  const std::string address = base + "12/8388608/3/65536";
  const std::optional<TextPiece> piece = ReadTextAddress(address);
  ASSERT_TRUE(piece.has_value());
  EXPECT_EQ(piece->document, kName);
  EXPECT_EQ(piece->number, 12U);
  EXPECT_EQ(piece->length, 8388608U);
  EXPECT_EQ(piece->piece, 3U);
  EXPECT_EQ(piece->pieces, 65536U);

  // Indexes start at zero, so piece 1 of 1 is out of range, and the count must lie between 1 and
  // 65536. A trailing slash, a query or a fragment also spoils the address.
  const std::string refused[] = {
      base + "12/0/0/1/",
      base + "12/0/0",
      base + "12/0/1/1",
      base + "12/0/0/0",
      base + "12/0/0/65537",
      base + "12/0//1",
      base + "12/00/0/1",
      base + "12/0/0/1?x",
      base + "12/0/0/1#x",
      base + "-1/0/0/1",
      std::string(kRelayTextAddress) + kName + "12/0/0/1",
      std::string(kRelayTextAddress) + kName.substr(1) + "/12/0/0/1",
      std::string(kRelayTextAddress) + "0123456789ABCDEF0123456789abcdef/12/0/0/1",
      std::string("brenikzarp-relay://value/") + kName + "/12/0/0/1",
      std::string("https://text/") + kName + "/12/0/0/1",
      std::string(kRelayTextAddress),
      "",
  };
  for (const std::string& address : refused) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(ReadTextAddress(address).has_value());
  }
}

// Ties the two constants together, so that changing the scheme alone fails here.
TEST(RelayFraming, TheAddressIsOfTheScheme) {
  EXPECT_TRUE(kRelayTextAddress.starts_with(std::string(kRelayScheme) + "://"));
}

}  // namespace
}  // namespace bz
