/*
 * Checks where the base64 payload of a data address begins and what DoWriteFile leaves on disk
 * when that payload is missing or breaks off at a fault.
 */
#include "fileops/write_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/unit/test_support.h"

namespace bz {
namespace {

TEST(DataAddressPayload, StartsOneCharacterBehindTheFirstMarker) {
  struct Case {
    std::string address;
    std::optional<std::string> payload;
  };
  // With the marker's index, or -1 if it is absent, the payload starts at index + 7 characters. In
  // "base64base64,x" that is 7, leaving "ase64,x"; in "abcdefYQ==" it is 6. A start past the end
  // gives nullopt, one exactly at the end an empty payload.
  const Case cases[] = {
      {"data:text/plain;base64,aGk=", "aGk="},
      {"data:;base64,", ""},
      {"base64", std::nullopt},
      {"xbase64", std::nullopt},
      {"base64,", ""},
      {"base64base64,x", "ase64,x"},
      // The character behind the marker may take several bytes.
      {"base64\xc3\xa9", ""},
      {"base64\xc3\xa9YQ==", "YQ=="},
      {"base64\xe2\x82\xac!", "!"},
      // Without the marker the first six characters go, counted as characters.
      {"abcdef", ""},
      {"abcdefYQ==", "YQ=="},
      {"abcde", std::nullopt},
      {"", std::nullopt},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9YQ==", "YQ=="},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", std::nullopt},
      // The marker is matched exactly, letter case included.
      {"BASE64,YQ==", ",YQ=="},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> payload = DataAddressPayload(c.address);
    EXPECT_EQ(payload ? std::optional<std::string>(*payload) : std::nullopt, c.payload)
        << "address: " << c.address;
  }
}

TEST(DoWriteFile, PayloadBehindTheEndNeitherCreatesNorEmptiesTheFile) {
  test::TempFolder temp;
  temp.WriteFile("data/kept.txt", "old");
  const std::string data = temp.Path("data/");
  // The address ends with the marker, so no payload exists; the error has to come before the file
  // is opened for writing, or "old" would be lost.
  EXPECT_TRUE(DoWriteFile(data, "kept.txt", "data:;base64").is_error());
  EXPECT_TRUE(DoWriteFile(data, "new.txt", "abc").is_error());
  EXPECT_EQ(temp.ReadFile("data/kept.txt"), "old");
  EXPECT_FALSE(temp.Exists("data/new.txt"));
}

TEST(DoWriteFile, WritesTheBytesDecodedBeforeAFault) {
  test::TempFolder temp;
  temp.WriteFile("data/out.bin", "a longer old content");
  // AP8A decodes to 00 FF 00 and /w== to FF; the "!" behind them is the fault, yet the call
  // reports no error.
  ASSERT_FALSE(DoWriteFile(temp.Path("data/"), "out.bin", "data:;base64,AP8A/w==!").is_error());
  EXPECT_EQ(temp.ReadFile("data/out.bin"), std::string("\x00\xff\x00\xff", 4));
}

}  // namespace
}  // namespace bz
