#include "fileops/unzip/unzip_file.h"

#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fileops/unzip/unpack_archive.h"
#include "tests/unit/test_archive.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

using test::DamageLastEntry;
using test::TestEntry;
using test::WriteArchive;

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
  StopFlag stop;
  stop.Set();
  EXPECT_TRUE(DoUnzip(Data(folder), "pack.zip", &stop).is_error());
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

// What lies beneath `root`, as far as an extraction changes it: each path
// with its kind, permission bits, group and content or link destination, and
// a file's size on disk, which tells where its holes are.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
    std::string what = std::to_string(st.st_mode) + " gid " + std::to_string(st.st_gid) + " ";
    if (S_ISLNK(st.st_mode))
      what += std::filesystem::read_symlink(entry.path()).string();
    if (S_ISREG(st.st_mode)) {
      what += std::to_string(st.st_blocks) + " blocks ";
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
  } else {
    std::cerr << "no peer corpus at " << corpus << ": only the archives made here are compared\n";
  }
  // Failures after entries that were inflated ahead, and holes.
  test::TempFolder made;
  std::vector<TestEntry> entries;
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
      for (auto at = bytes.find(stand_in); at != std::string::npos; at = bytes.find(stand_in, at))
        bytes.replace(at, stand_in.size(), to);
    }
    made.WriteFile("taken.zip", bytes);
  }
  archives.push_back(made.Path("ahead.zip"));
  archives.push_back(made.Path("taken.zip"));
  archives.push_back(made.Path("holes.zip"));
  std::sort(archives.begin(), archives.end());

  for (const std::string& archive : archives) {
    std::map<std::string, std::string> trees[2];
    bool failed[2];
    for (int run = 0; run < 2; ++run) {
      test::TempFolder folder;
      std::filesystem::create_directories(folder.Path("data"));
      std::filesystem::copy_file(archive, folder.Path("data/pack.zip"));
      auto result = DoUnzip(Data(folder), "pack.zip", run == 0 ? 1 : 4);
      failed[run] = result.is_error();
      trees[run] = Tree(folder.path());
    }
    EXPECT_EQ(failed[0], failed[1]) << archive;
    EXPECT_EQ(trees[0], trees[1]) << archive;
    if (archive == made.Path("taken.zip")) {
      EXPECT_FALSE(failed[1]);
      EXPECT_TRUE(trees[1]["data/pack/dup"].ends_with(" second"));
      EXPECT_TRUE(trees[1]["data/pack/d/y"].ends_with(" y"));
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
  EXPECT_GT(unpacked, 0u);
  EXPECT_GT(failed, 0u);
  std::vector<std::string> top;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    top.push_back(entry.path().filename());
  EXPECT_EQ(top, std::vector<std::string>{"data"});
}

// Holds the threads of one extraction at the points a case names, so that a
// case meets the order of events it is about every time. Each hold waits
// for its event at most kHoldLimit; a hold that ran out, or never came,
// means the case did not happen as written.
class ForcedSchedule final : public UnzipSchedule {
 public:
  static constexpr auto kHoldLimit = std::chrono::seconds(60);

  struct Hold {
    Point at;
    std::optional<std::uint64_t> index;  // any index when empty
    Point until;
    std::uint64_t until_index;
  };

  explicit ForcedSchedule(std::vector<Hold> holds)
      : holds_(std::move(holds)), reached_(holds_.size(), false) {}

  void At(Point point, std::uint64_t index) override {
    std::unique_lock lock(mutex_);
    happened_.insert({point, index});
    changed_.notify_all();
    for (std::size_t i = 0; i < holds_.size(); ++i) {
      const Hold& hold = holds_[i];
      if (hold.at != point || (hold.index && *hold.index != index))
        continue;
      reached_[i] = true;
      if (!changed_.wait_for(lock, kHoldLimit, [&] {
            return happened_.count({hold.until, hold.until_index}) > 0;
          }))
        ran_out_ = true;
    }
  }

  // Every hold was reached and let go by its event.
  bool Followed() {
    std::lock_guard lock(mutex_);
    return !ran_out_ && std::find(reached_.begin(), reached_.end(), false) == reached_.end();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Hold> holds_;
  std::vector<bool> reached_;
  std::set<std::pair<Point, std::uint64_t>> happened_;
  bool ran_out_ = false;
};

using Point = UnzipSchedule::Point;

// A data folder on a tmpfs of the given options, which gives a real full
// disk or a real lack of inodes; unmounted when the object goes.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& options) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_)
      ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Lowers the limit on descriptors so that `spare` more can be opened, for
// the life of the object. The limit bounds descriptor numbers, and new ones
// take the lowest free numbers: it goes just past the `spare`th free one.
class FewDescriptors {
 public:
  explicit FewDescriptors(int spare) {
    ::getrlimit(RLIMIT_NOFILE, &previous_);
    std::set<int> open;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
      open.insert(std::stoi(fd.path().filename().string()));
    int number = 0;
    for (int free = 0; free < spare; ++number)
      free += open.count(number) == 0 ? 1 : 0;
    struct rlimit lowered = previous_;
    lowered.rlim_cur = static_cast<rlim_t>(number);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &previous_); }
  FewDescriptors(const FewDescriptors&) = delete;
  FewDescriptors& operator=(const FewDescriptors&) = delete;

 private:
  struct rlimit previous_ {};
};

// Text that deflate shrinks but that is not one repeated run.
std::string Text(std::size_t size, unsigned seed) {
  static constexpr std::string_view kWords[] = {"gain ",   "cutoff ", "voice ",  "preset ",
                                                "filter ", "bank\\n", "sample ", "route "};
  std::string text;
  unsigned state = seed;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % std::size(kWords)];
  }
  text.resize(size);
  return text;
}

// Letters at random: deflate halves them, so the compressed data is read in
// many more pieces than the content is written in.
std::string Letters(std::size_t size) {
  std::string letters(size, ' ');
  unsigned state = 7;
  for (char& letter : letters) {
    state = state * 1103515245u + 12345u;
    letter = static_cast<char>('a' + (state >> 16) % 26);
  }
  return letters;
}

struct ScheduleCase {
  std::string name;
  std::vector<TestEntry> entries;
  std::string disk;           // tmpfs options for the data folder; none when empty
  int spare_descriptors = 0;  // no lower limit when 0
  // Made in the data folder before the extraction.
  std::function<void(const std::string& data)> prepare;
  std::vector<ForcedSchedule::Hold> holds;
};

// Many small files in the archive's own folder after `first`: while they are
// held ahead, they hold a descriptor and an inode each.
std::vector<TestEntry> ThenSmallFiles(std::vector<TestEntry> first, int count = 40) {
  for (int i = 0; i < count; ++i)
    first.push_back({"f" + std::to_string(100 + i), Text(1000, i)});
  return first;
}

// The placing thread reaches entry 0 only once every later entry is held ahead.
std::vector<ForcedSchedule::Hold> PlaceFirstAfterAllAhead(std::uint64_t last) {
  return {{Point::kPlacing, 0, Point::kInflated, last}};
}

// What one extraction of `archive` left: whether it failed, and the data folder.
struct Outcome {
  bool failed = false;
  std::map<std::string, std::string> tree;
};

// Unpacks `archive` as the case sets it up, into a fresh data folder.
std::optional<Outcome> Unpack(const ScheduleCase& c,
                              const std::string& archive,
                              unsigned threads,
                              UnzipSchedule* schedule) {
  test::TempFolder folder;
  const std::string data = folder.Path("data");
  std::optional<SmallDisk> disk;
  if (!c.disk.empty()) {
    disk.emplace(data, c.disk);
    if (!disk->mounted())
      return std::nullopt;
  }
  std::filesystem::create_directories(data + "/pack");
  if (c.prepare)
    c.prepare(data);
  std::filesystem::copy_file(archive, data + "/pack.zip");
  Outcome outcome;
  {
    std::optional<FewDescriptors> few;
    if (c.spare_descriptors > 0)
      few.emplace(c.spare_descriptors);
    outcome.failed = DoUnzip(data + "/", "pack.zip", threads, nullptr, schedule).is_error();
  }
  outcome.tree = Tree(data);
  return outcome;
}

// For every step at which the placing thread can run out of a resource that
// files held ahead also take, an order of events that makes it run out
// there: the outcome must be one thread's, byte for byte and block for
// block. And the same for what decides a file's bytes, holes and group
// whichever thread writes it.
TEST(UnzipTest, FilesHeldAheadNeverChangeTheOutcome) {
  if (::getuid() != 0)
    GTEST_SKIP() << "needs root to mount a small tmpfs and to give a folder another group";
  const std::string piece = [] {
    std::string repeated;
    for (int i = 0; i < 280 * 64; ++i)
      repeated += "0123456789abcdef";
    return repeated;
  }();
  const std::string zeros(200 * 1024, '\0');
  // Either piece fits alone, both do not.
  const std::string small_disk = "size=512k";
  // The data folder, pack.zip, pack/, one entry and 20 more files.
  const std::string few_inodes = "size=4m,nr_inodes=24";
  const std::vector<ScheduleCase> cases = {
      {"an entry written in place while a later one is inflated into the room it needs",
       {{"a.bin", piece}, {"b.bin", piece}, {"never.txt", "not reached"}},
       small_disk,
       0,
       {},
       {{Point::kWorkerReady, std::nullopt, Point::kWithdrawn, 0},
        {Point::kWritingInPlace, 0, Point::kInflated, 1}}},
      {"entries inflated ahead, both into the room that only one has",
       {{"a.bin", piece}, {"b.bin", piece}, {"never.txt", "not reached"}},
       small_disk,
       0,
       {},
       {{Point::kPlacing, 0, Point::kInflated, 0}, {Point::kPlacing, 0, Point::kInflated, 1}}},
      {"an entry's folder opened while descriptors are held ahead",
       ThenSmallFiles({{"sub/big", Text(1 << 20, 1)}}), "", 12,
       [](const std::string& data) { std::filesystem::create_directories(data + "/pack/sub"); },
       PlaceFirstAfterAllAhead(40)},
      {"a folder replaced while descriptors are held ahead",
       ThenSmallFiles({{"first", "1"}, {"d/", "", 040755}}),
       "",
       12,
       [](const std::string& data) {
         std::filesystem::create_directories(data + "/pack/d/1/2/3");
         std::ofstream(data + "/pack/d/1/2/3/old") << "old";
         std::ofstream(data + "/pack/d/old") << "old";
       },
       // "first" goes in place before the workers start, so that it cannot
       // be the entry that runs out.
       {{Point::kWorkerReady, std::nullopt, Point::kPlacing, 1},
        {Point::kPlacing, 1, Point::kInflated, 41}}},
      {"a folder made while inodes are held ahead",
       ThenSmallFiles({{"x/", "", 040755}}),
       few_inodes,
       0,
       {},
       PlaceFirstAfterAllAhead(40)},
      {"a link made while inodes are held ahead",
       ThenSmallFiles({{"l", "f100", 0120777}}),
       few_inodes,
       0,
       {},
       PlaceFirstAfterAllAhead(40)},
      {"a file opened in place while inodes are held ahead",
       ThenSmallFiles({{"first", Text(100000, 7)}}),
       few_inodes,
       0,
       {},
       {{Point::kWorkerReady, std::nullopt, Point::kWithdrawn, 0},
        {Point::kWritingInPlace, 0, Point::kInflated, 40}}},
      {"holes and a damaged entry, written ahead",
       {{"holes", Text(70000, 3) + zeros + Text(5000, 4)}, {"damaged", Letters(1 << 20)}},
       "",
       0,
       {},
       {{Point::kPlacing, 0, Point::kInflated, 0}, {Point::kPlacing, 0, Point::kInflated, 1}}},
      {"files made ahead in a folder that gives its group to what is made in it",
       {{"sub/a", "a"}, {"sub/b", "b"}, {"sub/c", "c"}},
       "",
       0,
       [](const std::string& data) {
         const std::string sub = data + "/pack/sub";
         std::filesystem::create_directories(sub);
         ASSERT_EQ(::chown(sub.c_str(), 0, 4242), 0);
         ASSERT_EQ(::chmod(sub.c_str(), 02775), 0);
       },
       {{Point::kPlacing, 0, Point::kInflated, 2}}},
  };
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder made;
    WriteArchive(made.Path("case.zip"), c.entries);
    if (c.name.find("damaged") != std::string::npos)
      DamageLastEntry(made, "case.zip");
    auto one = Unpack(c, made.Path("case.zip"), 1, nullptr);
    if (!one) {
      std::cerr << "skipped, no tmpfs here: " << c.name << "\n";
      continue;
    }
    ForcedSchedule schedule(c.holds);
    auto four = Unpack(c, made.Path("case.zip"), 4, &schedule);
    ASSERT_TRUE(four);
    EXPECT_TRUE(schedule.Followed());
    EXPECT_EQ(one->failed, four->failed);
    EXPECT_EQ(one->tree, four->tree);
  }
}

// Entries planned while the folder they go in is yet to be made by an earlier
// entry are inflated into memory by the workers and written at their names
// by the placing thread: what decides a file's bytes, holes, mode and group,
// a name taken on the way, and which failure ends the extraction must stay
// one thread's.
TEST(UnzipTest, EntriesInflatedBeforeTheirFolderIsMadeLeaveWhatOneThreadLeaves) {
  // Small enough to be held in memory.
  const std::string zeros(64 * 1024, '\0');
  struct HeldCase {
    std::string name;
    std::vector<TestEntry> entries;
    // The entries written from the memory the workers inflated them into.
    std::vector<std::uint64_t> held;
    // The last entry the workers inflate before the placing thread starts.
    std::uint64_t last;
    bool damaged = false;
  };
  const std::vector<HeldCase> cases = {
      {"contents, holes and modes, in a listed folder and in one made on the way",
       {{"d/", "", 040750},
        {"d/text", Text(60000, 3)},
        {"d/a-hole", zeros},
        {"d/s", "x", 0106750},
        {"d/empty", ""},
        {"e/f/g", Text(3000, 6), 0100600}},
       {1, 2, 3, 4, 5},
       5},
      {"a name an earlier entry took",
       {{"d/", "", 040755}, {"d/x/", "", 040755}, {"d/x", Text(5000, 7)}},
       {2},
       2},
      {"a damaged entry after others",
       {{"d/", "", 040755}, {"d/a", Text(1000, 8)}, {"d/damaged", Letters(60 * 1024)}},
       {1, 2},
       2,
       true},
      {"a name leading out before a damaged entry",
       {{"d/", "", 040755}, {"d/a", Text(1000, 9)}, {"../out", "x"}, {"d/b", Letters(60 * 1024)}},
       {1},
       3,
       true},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder made;
    WriteArchive(made.Path("case.zip"), c.entries);
    if (c.damaged)
      DamageLastEntry(made, "case.zip");
    std::optional<std::string> error[2];
    std::map<std::string, std::string> tree[2];
    for (int run = 0; run < 2; ++run) {
      test::TempFolder folder;
      const std::string out = folder.Path("out");
      std::filesystem::create_directories(out);
      // What is made in it takes its group, where the test may give one.
      if (::getuid() == 0) {
        ASSERT_EQ(::chown(out.c_str(), 0, 4242), 0);
        ASSERT_EQ(::chmod(out.c_str(), 02775), 0);
      }
      // The placing thread starts only once every entry it is to write from
      // memory has been inflated, and must then write each so.
      std::vector<ForcedSchedule::Hold> holds = {{Point::kPlacing, 0, Point::kInflated, c.last}};
      for (std::uint64_t index : c.held)
        holds.push_back({Point::kWritingHeld, index, Point::kInflated, index});
      ForcedSchedule schedule(holds);
      UnpackOptions options;
      options.threads = run == 0 ? 1 : 4;
      options.workers = WorkerPriority::kOrdinary;
      if (run == 1)
        options.schedule = &schedule;
      auto result = UnpackArchive(made.Path("case.zip"), out, options);
      if (result.is_error())
        error[run] = result.error().Text();
      tree[run] = Tree(out);
      if (run == 1) {
        EXPECT_TRUE(schedule.Followed());
      }
    }
    EXPECT_EQ(error[0], error[1]);
    EXPECT_EQ(tree[0], tree[1]);
    EXPECT_EQ(c.damaged, error[0].has_value());
  }
}

// Closes the window when the placing thread reaches `point` of entry 0.
class CloseWindowAt final : public UnzipSchedule {
 public:
  CloseWindowAt(Point point, Window& window) : point_(point), window_(window) {}
  void At(Point point, std::uint64_t index) override {
    if (point == point_ && index == 0)
      window_.stop_flag().Set();
  }

 private:
  Point point_;
  Window& window_;
};

// A closing window must not wait for a large entry to be written whole,
// whichever thread writes it.
TEST(UnzipTest, ClosingTheWindowStopsAnEntryBetweenPieces) {
  test::TempFolder made;
  const std::string big = Text(2 << 20, 9);
  WriteArchive(made.Path("pack.zip"), {{"big", big}, {"later", "never"}});
  for (auto [threads, point] : {std::pair{1u, Point::kWritingInPlace}, {4u, Point::kPlacing}}) {
    SCOPED_TRACE(threads);
    test::TempFolder folder;
    std::filesystem::create_directories(folder.Path("data"));
    std::filesystem::copy_file(made.Path("pack.zip"), folder.Path("data/pack.zip"));
    test::RecordingWindow window;
    test::ScopedWindow scoped(window);
    CloseWindowAt close(point, window);
    EXPECT_TRUE(DoUnzip(Data(folder), "pack.zip", threads, &window.stop_flag(), &close).is_error());
    EXPECT_LT(folder.ReadFile("data/pack/big").size(), big.size());
    EXPECT_FALSE(folder.Exists("data/pack/later"));
  }
}

}  // namespace
}  // namespace bz
