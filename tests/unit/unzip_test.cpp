#include "fileops/unzip.h"

#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/unit/test_support.h"

namespace bz {
namespace {

struct TestEntry {
  std::string name;
  std::string content;
  std::uint32_t unix_mode = 0100644;
};

// Writes a zip archive with libzip's own writer.
void WriteArchive(const std::string& path, const std::vector<TestEntry>& entries) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const TestEntry& entry : entries) {
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    ASSERT_NE(source, nullptr);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                               ZIP_OPSYS_UNIX, entry.unix_mode << 16),
              0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

std::string Data(const test::TempFolder& folder) {
  return folder.Path("data/");
}

TEST(UnzipTest, NameLeavingTheDataFolderIsAnIllegalPathAfterEarlierEntries) {
  test::TempFolder folder;
  WriteArchive(folder.Path("data/pack.zip"), {{"first", "1"}, {"../../x", "x"}, {"later", "2"}});
  auto result = DoUnzip(Data(folder), "pack.zip");
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().Text(), folder.Path("x") + ": illegal file path");
  EXPECT_EQ(folder.ReadFile("data/pack/first"), "1");
  EXPECT_FALSE(folder.Exists("x"));
  EXPECT_FALSE(folder.Exists("data/pack/later"));
}

// Once the window has gone, extraction stops before its next entry and ends
// as a failure would.
TEST(UnzipTest, StopsBetweenEntriesOnceTheWindowHasGone) {
  test::TempFolder folder;
  WriteArchive(folder.Path("data/pack.zip"), {{"first", "1"}, {"later", "2"}});
  test::RecordingWindow window;
  test::ScopedWindow scoped(window);
  window.stop_flag().Set();
  EXPECT_TRUE(DoUnzip(Data(folder), "pack.zip").is_error());
  EXPECT_FALSE(folder.Exists("data/pack/first"));
}

TEST(UnzipTest, FolderKeptOpenIsForgottenWhenAnEntryReplacesIt) {
  test::TempFolder folder;
  WriteArchive(folder.Path("data/pack.zip"), {{"a/x", "x"},
                                              {"a", "now a file"},
                                              {"a/", "", 040755},
                                              {"a/y", "y"},
                                              {"b/z", "z"},
                                              {"b", "../a", 0120777},
                                              {"b/w", "w"}});
  auto result = DoUnzip(Data(folder), "pack.zip");
  // "b" is a link by then; nothing goes through it.
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(folder.ReadFile("data/pack/a/y"), "y");
  EXPECT_FALSE(folder.Exists("data/pack/a/x"));
  EXPECT_FALSE(folder.Exists("data/pack/a/w"));
}

TEST(UnzipTest, EmptyDataFolderFailsAtTheFirstEntry) {
  test::TempFolder folder;
  WriteArchive(folder.Path("pack.zip"), {{"f", "f"}});
  std::string previous = std::filesystem::current_path();
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  auto result = DoUnzip("", "pack.zip");
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().Text(), "pack/f: illegal file path");
  EXPECT_FALSE(folder.Exists("pack"));
}

TEST(UnzipTest, FileModesAreLessTheUmask) {
  test::TempFolder folder;
  WriteArchive(folder.Path("data/pack.zip"), {{"x", "x", 0100777}, {"s", "s", 0106775}});
  mode_t previous = ::umask(027);
  auto result = DoUnzip(Data(folder), "pack.zip");
  ::umask(previous);
  ASSERT_FALSE(result.is_error()) << result.error().Text();
  struct stat st {};
  ASSERT_EQ(::stat(folder.Path("data/pack/x").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(::stat(folder.Path("data/pack/s").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 06750u);
}

TEST(UnzipTest, ZeroBlocksReadBackAsWrittenWhereverTheyFall) {
  test::TempFolder folder;
  const std::string block(64 * 1024, '\0');
  const std::string data(64 * 1024, 'd');
  const std::vector<std::string> contents = {block + block, data + block, block + data,
                                             block + "x" + block};
  std::vector<TestEntry> entries;
  for (std::size_t i = 0; i < contents.size(); ++i)
    entries.push_back({"f" + std::to_string(i), contents[i]});
  WriteArchive(folder.Path("data/pack.zip"), entries);
  auto result = DoUnzip(Data(folder), "pack.zip");
  ASSERT_FALSE(result.is_error()) << result.error().Text();
  for (std::size_t i = 0; i < contents.size(); ++i)
    EXPECT_EQ(folder.ReadFile("data/pack/f" + std::to_string(i)), contents[i]) << i;
}

TEST(UnzipTest, PeerCorpusUnpacksOrFailsWithoutLeavingTheDataFolder) {
  const std::string corpus = BZ_CORPUS_DIR;
  if (!std::filesystem::is_directory(corpus))
    GTEST_SKIP() << "no peer corpus at " << corpus;
  test::TempFolder folder;
  std::filesystem::create_directories(folder.Path("data"));
  std::size_t unpacked = 0, failed = 0;
  for (const auto& file : std::filesystem::directory_iterator(corpus)) {
    if (file.path().extension() != ".zip")
      continue;
    std::string name = file.path().filename();
    std::filesystem::copy_file(file.path(), folder.Path("data/" + name));
    auto result = DoUnzip(Data(folder), name);
    ++(result.is_error() ? failed : unpacked);
  }
  EXPECT_GT(unpacked, 0u);
  EXPECT_GT(failed, 0u);
  std::vector<std::string> top;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    top.push_back(entry.path().filename());
  EXPECT_EQ(top, std::vector<std::string>{"data"});
}

}  // namespace
}  // namespace bz
