/*
 * Exercises DoUnzip end to end against real archives in temporary folders. WriteArchive builds an
 * archive from a list of TestEntry values, DoUnzip unpacks "pack.zip" into a "pack" folder beside
 * it, and the tests then inspect the disk as well as the returned result. Entry order matters
 * throughout: many cases depend on what an earlier entry left under the same name. The threading
 * test runs each archive with one thread and with four and compares the two outcomes through Tree.
 * Two tests change process-wide state, the working directory or the umask, and put it back before
 * they assert.
 */
#include "fileops/unzip.h"

#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/test_support.h"

namespace bz {
namespace {

// One archive member. The mode holds the file type bits as well as the permissions, so the same
// struct describes a regular file (0100644), a folder (040755, with a trailing slash in the name)
// or a symbolic link (0120777, with the destination as its content).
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
    // The final 0 tells libzip not to take ownership of the buffer. It reads the bytes only when
    // zip_close writes the archive, so `entries` must stay alive and unchanged until then.
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    ASSERT_NE(source, nullptr);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0);
    // Unix modes sit in the upper 16 bits of the external attributes: 0100644 is 0x81A4, stored as
    // 0x81A40000.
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
  // Entries unpack beneath data/pack/, so "../../x" climbs two levels and resolves to "x" in the
  // temporary folder itself, next to data. The error text below names that resolved path.
  WriteArchive(folder.Path("data/pack.zip"), {{"first", "1"}, {"../../x", "x"}, {"later", "2"}});
  auto result = DoUnzip(Data(folder), "pack.zip");
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().Text(), folder.Path("x") + ": illegal file path");
  // An error doesn't undo what was already extracted: "first" stays, while "later" is never
  // reached.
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
  // Set before the call, so the very first entry already counts as the next one and not even
  // "first" may appear.
  window.stop_flag().Set();
  EXPECT_TRUE(DoUnzip(Data(folder), "pack.zip").is_error());
  EXPECT_FALSE(folder.Exists("data/pack/first"));
}

TEST(UnzipTest, FolderKeptOpenIsForgottenWhenAnEntryReplacesIt) {
  test::TempFolder folder;
  // "a" goes from folder to file and back to folder, and "b" from folder to link. A handle kept
  // from the first "a" would refer to a removed folder, and "a/y" written through it would not be
  // found under data/pack/a.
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
  // With an empty data folder the archive name is resolved against the working directory, so the
  // process has to stand where pack.zip is. The old directory is restored before any assertion on
  // the result can leave the test early.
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
  // The umask belongs to the whole process. It is set after the archive has been written, so it
  // affects only the extraction.
  mode_t previous = ::umask(027);
  auto result = DoUnzip(Data(folder), "pack.zip");
  ::umask(previous);
  ASSERT_FALSE(result.is_error()) << result.error().Text();
  struct stat st {};
  ASSERT_EQ(::stat(folder.Path("data/pack/x").c_str(), &st), 0);
  // 0777 less 027 leaves 0750. For "s", 06775 becomes 06750: the set-user-ID and set-group-ID bits
  // lie outside the mask and survive.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(::stat(folder.Path("data/pack/s").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 06750u);
}

TEST(UnzipTest, ZeroBlocksReadBackAsWrittenWhereverTheyFall) {
  test::TempFolder folder;
  const std::string block(64 * 1024, '\0');
  const std::string data(64 * 1024, 'd');
  // Zero runs at every position: the whole file, the end, the start, and both sides of a single
  // byte. In the last, the second run starts at offset 65537, off any 64 KiB boundary. If trailing
  // zeros were skipped without setting the length, the file would read back short.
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

// What lies beneath `root`, as far as an extraction changes it: each path
// with its kind, permission bits and content or link destination.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat describes a link itself instead of what it points to. EXPECT is used because ASSERT
    // can't return from a function with a value.
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
    // The mode is printed in decimal with its type bits, so a 0644 file containing "1" becomes
    // "33188 1".
    std::string what = std::to_string(st.st_mode) + " ";
    if (S_ISLNK(st.st_mode))
      what += std::filesystem::read_symlink(entry.path()).string();
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      what.append(std::istreambuf_iterator<char>(in), {});
    }
    tree[std::filesystem::relative(entry.path(), root)] = what;
  }
  return tree;
}

TEST(UnzipTest, ManyThreadsLeaveWhatOneThreadLeaves) {
  std::vector<std::string> archives;
  const std::string corpus = BZ_CORPUS_DIR;
  if (std::filesystem::is_directory(corpus)) {
    for (const auto& file : std::filesystem::directory_iterator(corpus))
      if (file.path().extension() == ".zip")
        archives.push_back(file.path());
  }
  // Failures after entries that were inflated ahead, and holes.
  test::TempFolder made;
  std::vector<TestEntry> entries;
  // Sizes grow from an empty "f0" to 199000 bytes for "f199", which gives the threads uneven
  // amounts of work.
  for (int i = 0; i < 200; ++i)
    entries.push_back({"f" + std::to_string(i), std::string(i * 1000, 'a' + i % 26)});
  entries.push_back({"../escapes", "x"});
  entries.push_back({"after", "never"});
  WriteArchive(made.Path("ahead.zip"), entries);
  WriteArchive(made.Path("holes.zip"), {{"h", std::string(64 * 1024, '\0') + "x"},
                                        {"d/", "", 040755},
                                        {"d/l", "../h", 0120777},
                                        {"d/l/through", "x"}});
  // Names taken by an earlier entry or already on disk go through the
  // replace step, whichever thread has the entry.
  // The zip writer refuses a name twice: the later names are written as
  // stand-ins of the same length and then renamed in the archive's bytes.
  WriteArchive(made.Path("taken.zip"), {{"dup", "first"},
                                        {"d/", "", 040755},
                                        {"d/x", "x"},
                                        {"QUP", "second"},
                                        {"d", "a file now"},
                                        {"Q/", "", 040755},
                                        {"Q/y", "y"}});
  {
    std::string bytes = made.ReadFile("taken.zip");
    for (auto [from, to] : {std::pair{"QUP", "dup"}, std::pair{"Q/", "d/"}}) {
      const std::string_view stand_in(from);
      // A zip stores each name in the local header and again in the central directory, so every
      // occurrence is replaced. Equal lengths keep the stored offsets and name lengths valid, and
      // the checksums cover content, not names. "Q/" also turns "Q/y" into "d/y".
      for (auto at = bytes.find(stand_in); at != std::string::npos; at = bytes.find(stand_in, at))
        bytes.replace(at, stand_in.size(), to);
    }
    made.WriteFile("taken.zip", bytes);
  }
  archives.push_back(made.Path("ahead.zip"));
  archives.push_back(made.Path("taken.zip"));
  archives.push_back(made.Path("holes.zip"));
  // Directory iteration has no fixed order; sorting makes the runs repeatable.
  std::sort(archives.begin(), archives.end());

  for (const std::string& archive : archives) {
    std::map<std::string, std::string> trees[2];
    bool failed[2];
    for (int run = 0; run < 2; ++run) {
      // Each run gets a fresh folder, so nothing from the single-threaded run can affect the one
      // with four threads.
      test::TempFolder folder;
      std::filesystem::create_directories(folder.Path("data"));
      std::filesystem::copy_file(archive, folder.Path("data/pack.zip"));
      auto result = DoUnzip(Data(folder), "pack.zip", run == 0 ? 1 : 4);
      failed[run] = result.is_error();
      trees[run] = Tree(folder.path());
    }
    EXPECT_EQ(failed[0], failed[1]) << archive;
    // Compared for failed archives too, so files left behind by threads working ahead would show
    // up as a difference.
    EXPECT_EQ(trees[0], trees[1]) << archive;
    if (archive == made.Path("taken.zip")) {
      EXPECT_FALSE(failed[1]);
      // The space is the separator after the mode. Indexing a missing path yields an empty string,
      // which fails the check instead of throwing.
      EXPECT_TRUE(trees[1]["data/pack/dup"].ends_with(" second"));
      EXPECT_TRUE(trees[1]["data/pack/d/y"].ends_with(" y"));
      // The file "d" replaced the first folder along with "d/x", so the folder made again
      // afterwards holds only "y".
      EXPECT_EQ(trees[1].count("data/pack/d/x"), 0u);
    }
  }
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
  // The corpus must hold at least one archive that unpacks and one that fails, otherwise one of
  // the two outcomes went untested.
  EXPECT_GT(unpacked, 0u);
  EXPECT_GT(failed, 0u);
  // Everything was unpacked beneath data, so any other name at the top of the temporary folder
  // means an entry got out.
  std::vector<std::string> top;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    top.push_back(entry.path().filename());
  EXPECT_EQ(top, std::vector<std::string>{"data"});
}

}  // namespace
}  // namespace bz
