/*
 * Builds small zip archives in temporary folders, unpacks them with UnpackArchive and compares
 * what lands on disk, or the error, with what is expected. Unpack runs one extraction into a fresh
 * destination and returns an Outcome holding the error, the Tree of the destination and the names
 * beside it. The outcome with one thread is the reference for runs with several threads and for
 * runs fed by Trickle, which writes the archive while it is being read. Progress, stopping,
 * arrival and worker priority are set through UnpackOptions, which refers to objects of the test
 * that must outlive the call.
 */
#include "fileops/unzip/unpack_archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fileops/unzip/arrival_needs.h"
#include "fileops/unzip/link_destination.h"
#include "tests/unit/test_archive.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

using test::DamageLastEntry;
using test::TestEntry;
using test::WriteArchive;

// Each path beneath `root` with its kind and permission bits, and a file's
// content or a link's destination.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // The link itself must be described, not its target, hence lstat. The iterator does not
    // descend through links either, so a link to a folder yields one path.
    struct stat st {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
    // The mask keeps the file type and the nine permission bits and drops setuid, setgid and
    // sticky. The number is printed in decimal: 0100644 becomes "33188 ", 040755 becomes "16877 "
    // and 0120777 becomes "41471 ".
    std::string what = std::to_string(st.st_mode & 0170777) + " ";
    if (S_ISLNK(st.st_mode))
      what += "-> " + std::filesystem::read_symlink(entry.path()).string();
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      what.append(std::istreambuf_iterator<char>(in), {});
    }
    // Keys are relative to the root, so trees from different temporary folders can be compared
    // directly.
    tree[entry.path().lexically_relative(root)] = what;
  }
  return tree;
}

// Text that deflate shrinks but that is not one repeated run.
std::string Text(std::size_t size, unsigned seed) {
  // The text depends only on size and seed, so a test can build the expected content again instead
  // of keeping it. The unsigned state wraps around by definition, which the generator relies on.
  std::string text;
  unsigned state = seed;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += "word" + std::to_string((state >> 16) % 97) + (state % 5 == 0 ? "\n" : " ");
  }
  // The last word may run past the requested size, and callers count on the exact length.
  text.resize(size);
  return text;
}

// A product as an installer meets it: folders named "demo", a name holding
// "_at_", an executable, links inside it.
std::vector<TestEntry> Product() {
  // Only "demo/" and "empty/" are listed as folders. The parents of the other entries have to be
  // made on the way.
  return {{"demo/", "", 040755},
          {"demo/readme.txt", "top demo"},
          {"share/demo/song.txt", "la la"},
          {"Tool_at_2/Contents/Info.plist", "<plist/>"},
          {"bin/run", "#!/bin/sh\n", 0100755},
          {"lib/libx.so.1", Text(200000, 1)},
          {"lib/libx.so", "libx.so.1", 0120777},
          {"bin/lib", "../lib", 0120777},
          {"empty/", "", 040755}};
}

TEST(UnpackArchiveTest, EveryEntryLandsAtItsOwnPath) {
  test::TempFolder folder;
  WriteArchive(folder.Path("product.zip"), Product());
  std::filesystem::create_directories(folder.Path("staging"));
  // The umask belongs to the whole process and decides the modes compared below. It is put back
  // before the first assertion, so that a failure cannot leave it changed for later tests.
  mode_t previous = ::umask(022);
  auto result = UnpackArchive(folder.Path("product.zip"), folder.Path("staging"));
  ::umask(previous);
  ASSERT_FALSE(result.is_error()) << result.error().Text();
  // The whole map is compared, so an extra path fails the test as much as a missing one. "share",
  // "Tool_at_2", "bin" and "lib" appear although the archive has no entry for them.
  const std::map<std::string, std::string> expected = {
      {"demo", "16877 "},
      {"demo/readme.txt", "33188 top demo"},
      {"share", "16877 "},
      {"share/demo", "16877 "},
      {"share/demo/song.txt", "33188 la la"},
      {"Tool_at_2", "16877 "},
      {"Tool_at_2/Contents", "16877 "},
      {"Tool_at_2/Contents/Info.plist", "33188 <plist/>"},
      {"bin", "16877 "},
      {"bin/run", "33261 #!/bin/sh\n"},
      {"bin/lib", "41471 -> ../lib"},
      {"lib", "16877 "},
      {"lib/libx.so.1", "33188 " + Text(200000, 1)},
      {"lib/libx.so", "41471 -> libx.so.1"},
      {"empty", "16877 "}};
  EXPECT_EQ(Tree(folder.Path("staging")), expected);
  // Nothing beside the destination.
  std::vector<std::string> top;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    top.push_back(entry.path().filename());
  // Directory iteration has no defined order.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"product.zip", "staging"}));
}

// The answer comes from the two strings alone. A destination may climb with ".." only at its front
// and at most as many levels as the folder of the link is deep. Absolute paths are refused, and so
// is a ".." after a name, even where the text would lead back inside.
TEST(UnpackArchiveTest, LinkDestinationsThatCannotLeadOut) {
  const struct {
    const char* destination;
    const char* folder;
    bool stays;
  } cases[] = {
      {"libx.so.1", "lib", true},
      {"../lib/libx.so.1", "bin", true},
      {"./a/./b", "", true},
      {"Versions/Current/Tool", "Tool.framework", true},
      {"../../x", "a/b", true},
      {".", "", true},
      {"../x", "", false},
      {"../../x", "a", false},
      {"/etc/passwd", "a", false},
      {"//etc", "", false},
      {"a/../b", "", false},  // "a" may be a link by then
      {"a/../../x", "d", false},
      {"../a/..", "d", false},
      {"..", "a", true},
      {"../..", "a//b/", true},
      {"../../..", "a//b/", false},
  };
  // For example, "../../x" climbs two levels, which "a/b" has and "a" has not. Empty parts do not
  // count as levels: "a//b/" is two deep, so "../.." just reaches the destination and "../../.."
  // leaves it.
  for (const auto& c : cases)
    EXPECT_EQ(LinkStaysBeneath(c.destination, c.folder), c.stays)
        << c.destination << " in " << c.folder;
}

// What one unpacking of an archive left: its error, or none, and the tree.
struct Outcome {
  // Empty when the unpacking succeeded.
  std::optional<Error> error;
  std::map<std::string, std::string> tree;
  std::vector<std::string> beside;  // what stands beside the destination
};

// The destination sits in a folder "out" of its own, away from the archive, so a stray file next
// to it shows up in `beside`. The folder is local to this call, so all that a test may want to
// look at is copied into the outcome.
Outcome Unpack(const std::string& archive, const UnpackOptions& options) {
  test::TempFolder folder;
  std::filesystem::create_directories(folder.Path("out/staging"));
  Outcome outcome;
  auto result = UnpackArchive(archive, folder.Path("out/staging"), options);
  if (result.is_error())
    outcome.error = result.error();
  // The tree is read after a failure too, since several tests check what a failed extraction
  // leaves.
  outcome.tree = Tree(folder.Path("out/staging"));
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path("out")))
    outcome.beside.push_back(entry.path().filename());
  return outcome;
}

// An attack stopped before anything of it is made: the entry is named, the
// entries before it stand, nothing outside the destination appears.
TEST(UnpackArchiveTest, NamesAndLinksLeadingOutAreRefusedByName) {
  // In the last case the text "e/../.." seen from "d" ends at the destination itself. But "d/e" is
  // a link to the destination by then, so the two ".." after it would climb two levels out.
  const struct {
    std::vector<TestEntry> entries;
    std::string error;
    std::vector<std::string> absent;  // below the destination
  } cases[] = {
      {{{"first", "1"}, {"../escaped", "x"}, {"later", "2"}},
       "../escaped: illegal file path",
       {"later"}},
      {{{"first", "1"}, {"up", "../..", 0120777}, {"later", "2"}},
       "up: link leading out of the destination: ../..",
       {"up", "later"}},
      {{{"first", "1"}, {"d/abs", "/etc", 0120777}},
       "d/abs: link leading out of the destination: /etc",
       {"d/abs"}},
      // Each link stays inside alone; followed one through the other they
      // would not.
      {{{"first", "1"}, {"d/e", "..", 0120777}, {"d/a", "e/../..", 0120777}},
       "d/a: link leading out of the destination: e/../..",
       {"d/a"}},
  };
  test::TempFolder made;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    WriteArchive(made.Path("attack.zip"), c.entries);
    for (unsigned threads : {1u, 4u}) {
      UnpackOptions options;
      options.threads = threads;
      Outcome outcome = Unpack(made.Path("attack.zip"), options);
      ASSERT_TRUE(outcome.error);
      // Code 0 tells a refusal by the unpacker from a failed system call, which would carry its
      // errno.
      EXPECT_EQ(outcome.error->code(), 0);
      EXPECT_EQ(outcome.error->Text(), c.error);
      EXPECT_EQ(outcome.tree["first"], "33188 1");
      // The refused entry and those after it must be missing with four threads as well, where
      // later entries may already be in work when the refusal comes.
      for (const std::string& path : c.absent)
        EXPECT_EQ(outcome.tree.count(path), 0u) << path;
      EXPECT_EQ(outcome.beside, std::vector<std::string>{"staging"});
    }
  }
}

TEST(UnpackArchiveTest, ADamagedEntryIsNamedInTheError) {
  test::TempFolder made;
  WriteArchive(made.Path("damaged.zip"), {{"ok", "fine"}, {"share/big.txt", Text(1 << 20, 2)}});
  DamageLastEntry(made, "damaged.zip");
  for (unsigned threads : {1u, 4u}) {
    UnpackOptions options;
    options.threads = threads;
    Outcome outcome = Unpack(made.Path("damaged.zip"), options);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), 0);
    // Only the entry's name is fixed here, and the wording after the colon is left open.
    EXPECT_TRUE(outcome.error->Text().starts_with("share/big.txt: ")) << outcome.error->Text();
  }
}

TEST(UnpackArchiveTest, AFailedCallNamesItsEntryAndErrno) {
  test::TempFolder folder;
  // A name of 300 bytes is longer than the 255 that common Linux file systems allow for one path
  // component, so the failure comes from the open call itself.
  const std::string too_long = "d/" + std::string(300, 'n');
  WriteArchive(folder.Path("pack.zip"), {{"first", "1"}, {too_long, "x"}});
  std::filesystem::create_directories(folder.Path("staging"));
  auto result = UnpackArchive(folder.Path("pack.zip"), folder.Path("staging"));
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().call(), "open");
  EXPECT_EQ(result.error().code(), ENAMETOOLONG);
  // The error carries the name as the archive has it, not the path on disk.
  EXPECT_EQ(result.error().path(), too_long);
}

TEST(UnpackArchiveTest, TheArchiveAndTheDestinationAreNamedWhenThemselvesAtFault) {
  test::TempFolder folder;
  folder.WriteFile("not.zip", "plain text");
  WriteArchive(folder.Path("pack.zip"), {{"x", "x"}});
  std::filesystem::create_directories(folder.Path("staging"));
  auto not_zip = UnpackArchive(folder.Path("not.zip"), folder.Path("staging"));
  ASSERT_TRUE(not_zip.is_error());
  EXPECT_EQ(not_zip.error().Text(), folder.Path("not.zip") + ": Not a zip archive");
  // The destination has to exist beforehand. The unpacker reports a missing one under its full
  // path and must not create it, as the last check confirms.
  auto missing = UnpackArchive(folder.Path("pack.zip"), folder.Path("missing"));
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error().code(), ENOENT);
  EXPECT_EQ(missing.error().path(), folder.Path("missing"));
  EXPECT_FALSE(folder.Exists("missing"));
}

TEST(UnpackArchiveTest, AnOpenArchiveIsReadWithoutMovingItsOffset) {
  test::TempFolder folder;
  WriteArchive(folder.Path("pack.zip"), {{"a/b", "b"}});
  std::filesystem::create_directories(folder.Path("staging"));
  const int fd = ::open(folder.Path("pack.zip").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto result = UnpackArchive(fd, folder.Path("staging"));
  // Asked before the descriptor is closed. A seek by 0 from the current position only reports the
  // offset, which has been 0 since the open. The descriptor stays the caller's to close.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  ::close(fd);
  ASSERT_FALSE(result.is_error()) << result.error().Text();
  EXPECT_EQ(folder.ReadFile("staging/a/b"), "b");
}

// Gives 153 entries: 150 files growing from 0 to 44700 bytes, then a large one, a link and a file
// of zeros. The progress test counts on "big" standing at index 150, so nothing may be inserted
// before it here.
std::vector<TestEntry> ManyEntries() {
  std::vector<TestEntry> entries;
  for (int i = 0; i < 150; ++i)
    entries.push_back({"f/" + std::to_string(i), Text(static_cast<std::size_t>(i) * 300, i)});
  entries.push_back({"big", Text(1 << 20, 7)});
  entries.push_back({"link", "big", 0120777});
  entries.push_back({"zeros", std::string(300000, '\0')});
  return entries;
}

TEST(UnpackArchiveTest, ProgressCountsUpToEveryEntryAndByte) {
  test::TempFolder made;
  const std::vector<TestEntry> entries = ManyEntries();
  WriteArchive(made.Path("pack.zip"), entries);
  // The total covers the content of every entry, and a link's destination counts as its content:
  // "link" adds the 3 bytes of "big".
  std::uint64_t bytes = 0;
  for (const TestEntry& entry : entries)
    bytes += entry.content.size();
  for (unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<UnpackProgress> reports;
    // Reports are expected on the thread that called the unpacker, which is why the callback fills
    // plain variables without a lock.
    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    UnpackOptions options;
    options.threads = threads;
    options.progress = [&](const UnpackProgress& progress) {
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
      reports.push_back(progress);
    };
    Outcome outcome = Unpack(made.Path("pack.zip"), options);
    ASSERT_FALSE(outcome.error) << outcome.error->Text();
    EXPECT_FALSE(elsewhere);
    ASSERT_FALSE(reports.empty());
    // More than one report per entry: the large one reports while written.
    EXPECT_GT(reports.size(), entries.size() + 1);
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].entries_total, entries.size());
      EXPECT_EQ(reports[i].bytes_total, bytes);
      EXPECT_LE(reports[i].entries_done, reports[i].entries_total);
      EXPECT_LE(reports[i].bytes_done, reports[i].bytes_total);
      // Neither count may go back from one report to the next, however many threads finish
      // entries.
      if (i > 0) {
        EXPECT_GE(reports[i].entries_done, reports[i - 1].entries_done);
        EXPECT_GE(reports[i].bytes_done, reports[i - 1].bytes_done);
      }
    }
    // Bytes move as entries are written, not only at the end.
    EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [&](const UnpackProgress& p) {
      return p.entries_done < entries.size() && p.bytes_done > 0;
    }));
    if (threads == 1) {
      // The large entry (index 150) reports between its pieces.
      std::set<std::uint64_t> while_large;
      for (const UnpackProgress& report : reports)
        if (report.entries_done == 150)
          while_large.insert(report.bytes_done);
      // With one thread, 150 entries are done exactly while "big" is being written. More than 8
      // different byte counts in that time mean that its 1 MiB was reported in steps.
      EXPECT_GT(while_large.size(), 8u);
    }
    // The first report comes before any work and the last after all of it, so a display can start
    // at nothing and end full.
    EXPECT_EQ(reports.front().entries_done, 0u);
    EXPECT_EQ(reports.front().bytes_done, 0u);
    EXPECT_EQ(reports.back().entries_done, entries.size());
    EXPECT_EQ(reports.back().bytes_done, bytes);
  }
}

// Stops when the progress has reached `entries` entries.
UnpackOptions StopAfter(std::uint64_t entries, unsigned threads, StopFlag& stop) {
  // The options hold both a pointer and a reference to the flag, so it must outlive the
  // extraction. With `entries` at 0 the opening report already sets it.
  UnpackOptions options;
  options.threads = threads;
  options.stop = &stop;
  options.progress = [&stop, entries](const UnpackProgress& progress) {
    if (progress.entries_done >= entries)
      stop.Set();
  };
  return options;
}

TEST(UnpackArchiveTest, ACancelEndsSoonAndLeavesWhatTheCallerCanRemove) {
  test::TempFolder made;
  std::vector<TestEntry> entries = ManyEntries();
  // Folders the archive makes without write permission for their owner.
  entries.insert(entries.begin(), {{"locked/", "", 040555}, {"locked/f", "f", 0100444}});
  WriteArchive(made.Path("pack.zip"), entries);
  for (unsigned threads : {1u, 4u}) {
    for (std::uint64_t after : {0u, 3u, 60u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, after " + std::to_string(after));
      test::TempFolder folder;
      std::filesystem::create_directories(folder.Path("staging"));
      StopFlag stop;
      auto result = UnpackArchive(made.Path("pack.zip"), folder.Path("staging"),
                                  StopAfter(after, threads, stop));
      ASSERT_TRUE(result.is_error());
      EXPECT_TRUE(Stopped(result.error())) << result.error().Text();
      // Never more than the entry being placed when the flag was set.
      std::size_t files = 0;
      // The walk covers the whole temporary folder and not just the destination, so a temporary
      // file left beside it would count as well.
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        files += entry.is_regular_file() ? 1 : 0;
      EXPECT_LE(files, after + 1);
      std::error_code error;
      std::filesystem::remove_all(folder.Path("staging"), error);
      EXPECT_FALSE(error) << error.message();
      EXPECT_FALSE(folder.Exists("staging"));
    }
  }
}

TEST(UnpackArchiveTest, ManyThreadsLeaveWhatOneThreadLeaves) {
  std::vector<std::string> archives;
  const std::string corpus = BZ_CORPUS_DIR;
  if (std::filesystem::is_directory(corpus)) {
    for (const auto& file : std::filesystem::directory_iterator(corpus))
      if (file.path().extension() == ".zip")
        archives.push_back(file.path());
  } else {
    std::cerr << "no peer corpus at " << corpus << ": only the archives made here are compared\n";
  }
  test::TempFolder made;
  WriteArchive(made.Path("product.zip"), Product());
  WriteArchive(made.Path("many.zip"), ManyEntries());
  archives.push_back(made.Path("product.zip"));
  archives.push_back(made.Path("many.zip"));
  std::sort(archives.begin(), archives.end());
  for (const std::string& archive : archives) {
    // The first outcome is from one thread and the second from four.
    Outcome outcomes[2];
    for (int run = 0; run < 2; ++run) {
      UnpackOptions options;
      options.threads = run == 0 ? 1 : 4;
      outcomes[run] = Unpack(archive, options);
    }
    // Archives that fail are compared too: both runs must fail with the same text and leave the
    // same partial tree.
    EXPECT_EQ(outcomes[0].error.has_value(), outcomes[1].error.has_value()) << archive;
    if (outcomes[0].error && outcomes[1].error) {
      EXPECT_EQ(outcomes[0].error->Text(), outcomes[1].error->Text()) << archive;
    }
    EXPECT_EQ(outcomes[0].tree, outcomes[1].tree) << archive;
    EXPECT_EQ(outcomes[1].beside, std::vector<std::string>{"staging"}) << archive;
  }
}

// An archive written into its file as a download would write it: its end
// (from the central directory on) first, then its bytes from the start in
// small pieces, a little apart. Until then the file holds zeros there, so
// an entry read too early fails its checksum.
class Trickle {
 public:
  // Prepares the file completely before the thread starts: full length, zeros in front and the
  // central directory in place. A reader can therefore list the entries at once and has to wait
  // only for their data.
  Trickle(const std::string& whole, const std::string& arriving, bool fails_halfway)
      : fails_halfway_(fails_halfway) {
    std::ifstream in(whole, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    // The end-of-central-directory record holds the directory's offset.
    const std::size_t eocd = bytes_.rfind(std::string("PK\5\6", 4));
    EXPECT_NE(eocd, std::string::npos);
    std::uint32_t offset = 0;
    // The offset is a 4-byte little-endian number 16 bytes into the record. It is copied because
    // it may not be aligned, and is used as it stands, which expects a little-endian machine.
    std::memcpy(&offset, bytes_.data() + eocd + 16, sizeof offset);
    tail_ = offset;
    fd_ = ::open(arriving.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::ftruncate(fd_, static_cast<off_t>(bytes_.size())), 0);
    EXPECT_EQ(
        ::pwrite(fd_, bytes_.data() + tail_, bytes_.size() - tail_, static_cast<off_t>(tail_)),
        static_cast<ssize_t>(bytes_.size() - tail_));
    // Started last, because Run reads the bytes, the tail offset and the descriptor without a
    // lock.
    thread_ = std::thread([this] { Run(); });
  }

  // Sets the end flag under the lock and wakes the waiters, so that neither Run nor a gate stays
  // blocked. Run looks at the flag after each piece, so the join is short.
  ~Trickle() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    // The thread must be gone before the descriptor is closed, or it could write to a closed
    // number or to one reused for another file.
    thread_.join();
    ::close(fd_);
  }

  // The returned function blocks until the first `end` bytes are in the file, and returns false if
  // they will not come. It holds a pointer to this object, which must outlive the extraction using
  // it.
  ArchiveArrival Gate() {
    return [this](std::uint64_t end) {
      std::unique_lock lock(mutex_);
      // Everything from the tail on is there from the start and arrived_ never passes tail_.
      // Without the cap, a request reaching into the directory would wait until the arrival fails
      // or ends.
      const std::uint64_t wanted = std::min<std::uint64_t>(end, tail_);
      changed_.wait(lock, [&] { return arrived_ >= wanted || failed_ || ended_; });
      asked_.push_back(end);
      // A request for bytes that did arrive is granted even after the arrival has failed.
      return arrived_ >= wanted;
    };
  }

  std::vector<std::uint64_t> Asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  // Writes the front part piece by piece and raises arrived_ after each piece. When told to fail,
  // it stops at the first piece starting at or past the middle: with a tail offset of 40000 it
  // writes three pieces and stops at 24576.
  void Run() {
    constexpr std::size_t kPiece = 8192;
    for (std::uint64_t at = 0; at < tail_;) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, tail_ - at));
      if (fails_halfway_ && at >= tail_ / 2) {
        std::lock_guard lock(mutex_);
        failed_ = true;
        changed_.notify_all();
        return;
      }
      // Written before arrived_ is raised, so a reader let through by the gate finds the bytes in
      // place.
      EXPECT_EQ(::pwrite(fd_, bytes_.data() + at, piece, static_cast<off_t>(at)),
                static_cast<ssize_t>(piece));
      at += piece;
      {
        std::lock_guard lock(mutex_);
        arrived_ = at;
        if (ended_)
          return;
      }
      changed_.notify_all();
      // The pause gives the extraction time to catch up, so that it can come to wait at the gate.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  std::string bytes_;
  // Offset of the central directory, and so the number of bytes that arrive bit by bit.
  std::uint64_t tail_ = 0;
  int fd_ = -1;
  const bool fails_halfway_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Bytes present from the start of the file on. The mutex guards it together with the two flags
  // and the list of requests.
  std::uint64_t arrived_ = 0;
  bool failed_ = false;
  bool ended_ = false;
  std::vector<std::uint64_t> asked_;
  std::thread thread_;
};

TEST(UnpackArchiveTest, AnArchiveUnpackedAsItArrivesLeavesWhatOneThreadLeaves) {
  test::TempFolder made;
  WriteArchive(made.Path("product.zip"), Product());
  WriteArchive(made.Path("many.zip"), ManyEntries());
  for (const std::string name : {"product.zip", "many.zip"}) {
    // The reference run reads the complete archive with one thread and has no gate.
    UnpackOptions whole;
    whole.threads = 1;
    const Outcome expected = Unpack(made.Path(name), whole);
    ASSERT_FALSE(expected.error) << name;
    for (unsigned threads : {1u, 4u}) {
      // Each round truncates and refills the same file. The previous object has joined its thread
      // and closed the file by then, so two writers never meet.
      Trickle trickle(made.Path(name), made.Path("arriving.zip"), false);
      UnpackOptions options;
      options.threads = threads;
      options.arrived = trickle.Gate();
      const Outcome streamed = Unpack(made.Path("arriving.zip"), options);
      EXPECT_FALSE(streamed.error)
          << name << " " << threads << " " << (streamed.error ? streamed.error->Text() : "");
      EXPECT_EQ(streamed.tree, expected.tree) << name << " " << threads;
      // Equal trees alone could come from data that happened to arrive in time. A recorded request
      // shows that the gate was used.
      EXPECT_FALSE(trickle.Asked().empty());
    }
  }
}

TEST(UnpackArchiveTest, AnArchiveThatStopsArrivingEndsTheUnpackingAsStopped) {
  test::TempFolder made;
  WriteArchive(made.Path("many.zip"), ManyEntries());
  for (unsigned threads : {1u, 4u}) {
    Trickle trickle(made.Path("many.zip"), made.Path("arriving.zip"), true);
    UnpackOptions options;
    options.threads = threads;
    options.arrived = trickle.Gate();
    const Outcome streamed = Unpack(made.Path("arriving.zip"), options);
    ASSERT_TRUE(streamed.error) << threads;
    // The missing half holds zeros, yet the error must be the one for a stop and not one for a
    // damaged entry.
    EXPECT_TRUE(Stopped(*streamed.error)) << streamed.error->Text();
  }
}

TEST(UnpackArchiveTest, ArrivalNeedsNeverGoDownNorPastTheArchive) {
  auto record = [](std::uint64_t at, std::uint64_t size) {
    CentralRecord made;
    made.local_header = at;
    made.compressed_size = size;
    return made;
  };
  constexpr std::uint64_t kSlack = 30 + 0xffff + 0xffff + 24;
  CentralDirectory directory;
  // In file order, then one that points back, then one past the end.
  directory.records = {record(0, 100), record(1000000, 10), record(200, 5), record(5000000, 10)};
  const std::uint64_t size = 2000000;
  // kSlack is 131124, so the needs are 131224 and then 1131134. The third record alone would need
  // only 131329 but keeps the higher value before it, and the fourth is cut to the archive's
  // 2000000.
  EXPECT_EQ(ArrivalNeeds(directory, 4, size, 1),
            (std::vector<std::uint64_t>{100 + kSlack, 1000010 + kSlack, 1000010 + kSlack, size}));
  // Two entries read ahead: each waits for the one after it too.
  EXPECT_EQ(ArrivalNeeds(directory, 4, size, 2),
            (std::vector<std::uint64_t>{1000010 + kSlack, 1000010 + kSlack, size, size}));
  // Records the library does not agree with: the whole archive first.
  EXPECT_EQ(ArrivalNeeds(directory, 5, size, 1), (std::vector<std::uint64_t>(5, size)));
}

// Records the niceness of each worker as it starts.
class WorkerNiceness final : public UnzipSchedule {
 public:
  void At(Point point, std::uint64_t) override {
    if (point != Point::kWorkerReady)
      return;
    // On Linux niceness belongs to each thread, so the thread's own id is passed to ask for this
    // worker alone.
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    // Several workers can start at the same time.
    std::lock_guard lock(mutex_);
    seen_.push_back(nice);
  }
  std::vector<int> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> seen_;
};

TEST(UnpackArchiveTest, WorkersYieldToTheWindowWhileTheCallerKeepsItsPriority) {
  test::TempFolder made;
  WriteArchive(made.Path("pack.zip"), ManyEntries());
  const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  // Niceness ends at 19. From 10 upwards, adding 10 would be cut short and the comparison below
  // would fail.
  if (own > 9)
    GTEST_SKIP() << "the test runs at background priority already";
  for (WorkerPriority priority : {WorkerPriority::kBackground, WorkerPriority::kOrdinary}) {
    WorkerNiceness schedule;
    UnpackOptions options;
    options.threads = 3;
    options.workers = priority;
    options.schedule = &schedule;
    Outcome outcome = Unpack(made.Path("pack.zip"), options);
    ASSERT_FALSE(outcome.error);
    const std::vector<int> seen = schedule.Seen();
    // Without a single recorded worker the loop below would pass without checking anything.
    ASSERT_FALSE(seen.empty());
    for (int nice : seen)
      EXPECT_EQ(nice, priority == WorkerPriority::kBackground ? own + 10 : own);
    // The lowered priority must stay with the workers, because the calling thread goes on with
    // other work after the extraction.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), own);
  }
}

}  // namespace
}  // namespace bz
