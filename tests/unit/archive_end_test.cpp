#include "install/archive_end.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/unit/test_archive.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

std::string Little(std::uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i)
    bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return bytes;
}

// An end record for a directory of `size` bytes at `offset`, with `comment`.
std::string EndRecord(std::uint32_t offset, std::uint32_t size, const std::string& comment = "") {
  return std::string("PK\5\6", 4) + std::string(6, '\0') + Little(1, 2) + Little(size, 4) +
         Little(offset, 4) + Little(comment.size(), 2) + comment;
}

std::string Zip64End(std::uint64_t offset, std::uint64_t size) {
  return std::string("PK\6\6", 4) + Little(44, 8) + std::string(28, '\0') + Little(size, 8) +
         Little(offset, 8);
}

std::string Locator(std::uint64_t record) {
  return std::string("PK\6\7", 4) + Little(0, 4) + Little(record, 8) + Little(1, 4);
}

TEST(ArchiveEndTest, TheDirectoryIsFoundOrMoreOfTheEndAskedFor) {
  test::TempFolder folder;
  test::WriteArchive(folder.Path("a.zip"), {{"a.txt", "alpha"}, {"b/", "", 040755}});
  std::ifstream in(folder.Path("a.zip"), std::ios::binary);
  const std::string archive(std::istreambuf_iterator<char>(in), {});
  const std::uint64_t size = archive.size();
  const std::size_t directory = archive.find(std::string("PK\1\2", 4));

  // All of it, or its end from the directory on.
  EXPECT_EQ(FindArchiveEnd(archive, 0, size).directory, directory);
  EXPECT_EQ(FindArchiveEnd(archive.substr(directory), directory, size).directory, directory);
  // Only the end record: where a zip64 locator would be, then the directory.
  const ArchiveEnd short_end = FindArchiveEnd(archive.substr(size - 22), size - 22, size);
  EXPECT_FALSE(short_end.directory);
  EXPECT_EQ(short_end.need_from, size - 42);
  EXPECT_EQ(FindArchiveEnd(archive.substr(size - 42), size - 42, size).need_from, directory);
  // Not a zip archive, or bytes that are not its end.
  EXPECT_FALSE(FindArchiveEnd(std::string(100, 'x'), 0, 100).directory);
  EXPECT_FALSE(FindArchiveEnd(std::string(100, 'x'), 0, 100).need_from);
  EXPECT_FALSE(FindArchiveEnd(archive, 0, size + 1).directory);
}

TEST(ArchiveEndTest, RecordsPointingOutsideTheArchiveAreRefused) {
  const std::string padding(1000, 'd');
  // A directory that would run into its end record.
  EXPECT_FALSE(FindArchiveEnd(padding + EndRecord(900, 200), 0, 1022).directory);
  EXPECT_FALSE(FindArchiveEnd(padding + EndRecord(900, 200), 0, 1022).need_from);
  // One beyond it.
  EXPECT_FALSE(FindArchiveEnd(padding + EndRecord(5000, 10), 0, 1022).directory);
  // A comment: the last record whose comment fits is taken.
  const std::string commented = padding + EndRecord(900, 100, "PK\5\6 not a record");
  EXPECT_EQ(FindArchiveEnd(commented, 0, commented.size()).directory, 900u);
}

TEST(ArchiveEndTest, AZip64EndLocatesTheDirectory) {
  const std::string padding(1000, 'd');
  const std::string archive =
      padding + Zip64End(900, 100) + Locator(1000) + EndRecord(0xffffffff, 0xffffffff);
  const std::uint64_t size = archive.size();
  EXPECT_EQ(FindArchiveEnd(archive, 0, size).directory, 900u);
  // The zip64 record lies before the bytes looked at.
  const std::uint64_t tail = size - 42;
  EXPECT_EQ(FindArchiveEnd(archive.substr(tail), tail, size).need_from, 1000u);
  // Then the directory before it.
  EXPECT_EQ(FindArchiveEnd(archive.substr(1000), 1000, size).need_from, 900u);
  // A locator pointing at or past itself.
  const std::string looping =
      padding + Zip64End(900, 100) + Locator(1056) + EndRecord(0xffffffff, 0xffffffff);
  EXPECT_FALSE(FindArchiveEnd(looping, 0, looping.size()).directory);
  EXPECT_FALSE(FindArchiveEnd(looping, 0, looping.size()).need_from);
}

}  // namespace
}  // namespace bz
