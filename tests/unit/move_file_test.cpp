/*
 * Checks moves of files, folders and links into a destination folder, on real folders on disk.
 * Many tests take a Snapshot, run a move through the fixture and compare a second Snapshot, so a
 * refused move has to leave everything as it was and a successful one has to carry everything
 * over. The fixture changes the working folder of the whole process and goes back in TearDown.
 * Child processes stand in for a crash and for an unprivileged user. SetAsideTest drives the swap
 * step directly on folder descriptors, and the last test goes through the api object and compares
 * the statements sent to the window.
 */
#include "fileops/move/move_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/sys_api.h"
#include "common/unique_fd.h"
#include "fileops/move/swap_into_place.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Everything beneath `root` (itself included, as ""): kind, permission bits,
// and a file's bytes or a link's text. Two equal snapshots mean nothing moved,
// vanished, appeared or changed.
using Tree = std::map<std::string, std::string>;

// The root is entered under an empty key and not under its own path, so the snapshot of a source
// can be compared with one taken later at its target.
Tree Snapshot(const std::string& root) {
  Tree tree;
  auto describe = [](const fs::path& path) -> std::string {
    struct stat st {};
    // lstat looks at a link itself, so a link that points to nothing, such as t/link, is still
    // described by its text.
    if (::lstat(path.c_str(), &st) != 0)
      return "missing";
    std::string mode = std::to_string(st.st_mode & 07777);
    if (S_ISLNK(st.st_mode))
      return "link -> " + fs::read_symlink(path).string();
    if (S_ISDIR(st.st_mode))
      return "folder " + mode;
    // The file is read in one call of the size lstat gave; a short or failed read puts a fixed
    // text in place of the contents.
    std::string contents(static_cast<std::size_t>(st.st_size), '\0');
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (::read(fd.get(), contents.data(), contents.size()) != st.st_size)
      contents = "(unreadable)";
    return "file " + mode + " " + contents;
  };
  tree[""] = describe(root);
  std::error_code error;
  // symlink_status does not follow a link, so a root that is a link to a folder is described by
  // its text alone and not walked. A missing root ends here too, as "missing".
  if (!fs::is_directory(fs::symlink_status(root, error)))
    return tree;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error))
    tree[fs::relative(it->path(), root).string()] = describe(it->path());
  return tree;
}

// The mask can only be read by setting it, so it is 0 for a moment and then put back. A file
// created by another thread in between would get wider permissions.
mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Each test works in a fresh folder that is also the working folder, so that
// relative sources resolve inside it. The tree every test starts from:
//   t/src.txt "new"          t/srcdir/{a,b}       t/link -> ../elsewhere
//   t/dest/src.txt "old"     t/dest/srcdir/{old}  t/dest/link "old link"
//   t/file "plain"           home/
class MoveFileWithHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the chdir, because TearDown needs this descriptor to find the way back.
    saved_cwd_ = UniqueFd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::chdir(temp_.path().c_str()), 0);
    temp_.WriteFile("t/src.txt", "new");
    temp_.WriteFile("t/srcdir/a", "A");
    temp_.WriteFile("t/srcdir/b", "B");
    temp_.WriteFile("t/dest/src.txt", "old");
    temp_.WriteFile("t/dest/srcdir/old", "old contents");
    temp_.WriteFile("t/dest/link", "old link");
    temp_.WriteFile("t/file", "plain");
    fs::create_directory(temp_.Path("home"));
    // Nothing named elsewhere is created, so the link leads nowhere; a move that followed it would
    // find no entry.
    fs::create_symlink("../elsewhere", temp_.Path("t/link"));
    home_ = temp_.Path("home");
  }
  // Runs before the fixture's members are destroyed, so the process has left the test folder by
  // the time temp_ goes.
  void TearDown() override { ASSERT_EQ(::fchdir(saved_cwd_.get()), 0); }

  // Uses the home stored in the fixture, which a test can replace, even with an error, before it
  // calls this.
  ErrorOr<void> Move(std::string_view source, std::string_view destination) {
    return MoveFileWithHome(home_, source, destination);
  }

  TempFolder temp_;
  ErrorOr<std::string> home_ = std::string();
  UniqueFd saved_cwd_;
};

// Works on the text alone: closing slashes are dropped and what follows the last remaining slash
// is the result, so "a/b//" gives "b". Nothing is resolved, which is why "a/.." gives "..". An
// empty text gives "." and a text of slashes gives "/".
TEST(SourceBaseNameTest, TakesTheLastElementOfTheText) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "."},      {"/", "/"},     {"///", "/"},      {"a", "a"},         {"a/b", "b"},
      {"/a/b/", "b"}, {"a/b//", "b"}, {"a/.", "."},      {"a/..", ".."},     {"..", ".."},
      {"~/x", "x"},   {"a//b", "b"},  {"/a/ü n", "ü n"}, {"a/b\nc", "b\nc"},
  };
  for (const auto& [source, base] : cases)
    EXPECT_EQ(SourceBaseName(source), base) << source;
}

// Every one of these fails and leaves the whole tree exactly as it was.
TEST_F(MoveFileWithHomeTest, FailuresLeaveEverythingAsItWas) {
  // kTemp is the fixture's home folder, kMissing an error in place of a home, and kEmpty a home
  // that is an empty string.
  enum class Home { kTemp, kMissing, kEmpty };
  struct Case {
    std::string what;
    std::string source;
    std::string destination;
    Home home = Home::kTemp;
  };
  // The first text makes one path element far beyond the 255 bytes a file name may have. The
  // second is 300,000 elements of two characters each, 600,000 in all, where each name is short
  // but the whole path is too long.
  const std::string kMillion(1'000'000, 'a');
  std::string many_elements;
  for (int i = 0; i < 300'000; ++i)
    many_elements += "x/";
  // The texts with a NUL need an explicit length: "t/src.txt" has 9 characters, and the NUL and
  // the x make it 11. Cut at the NUL, the path would name a source that exists, so the move has to
  // refuse it and not act on the shorter path.
  const std::vector<Case> cases = {
      {"both empty", "", ""},
      {"empty source", "", "t/dest"},
      {"source made of slashes", "///", "t/dest"},
      {"source ending in .", "t/srcdir/.", "t/dest"},
      {"source ending in ..", "t/srcdir/..", "t/dest"},
      {"file into its own folder", "t/dest/src.txt", "t/dest/"},
      {"same path, relative against absolute", "t/dest/src.txt", temp_.Path("t/dest")},
      {"same path after cleaning", "t/./dest//src.txt", "t/srcdir/../dest"},
      {"destination inside the source", "t/srcdir", "t/srcdir"},
      {"target holds the source", "t/srcdir/srcdir", "t"},
      {"empty destination", "t/src.txt", ""},
      {"~ without a user record", "t/src.txt", "~/new", Home::kMissing},
      {"~ resolving to nothing", "t/src.txt", "~", Home::kEmpty},
      {"destination is a file", "t/src.txt", "t/file"},
      {"destination under a file", "t/src.txt", "t/file/sub"},
      {"source missing", "t/nope", "t/dest"},
      {"source missing, nothing at the target", "t/nope", "t"},
      {"file source with a closing slash", "t/src.txt/", "t/dest"},
      {"link source with a closing slash", "t/link/", "t/dest"},
      {"NUL in the source", std::string("t/src.txt\0x", 11), "t/dest"},
      {"NUL in the destination", "t/src.txt", std::string("t/dest\0/x", 9)},
      {"NUL in a new destination", "t/src.txt", std::string("t/new\0x", 7)},
      {"a million characters of source", "t/" + kMillion, "t/dest"},
      {"a million characters of destination", "t/src.txt", "~/" + kMillion},
      {"a million characters of folders", "t/src.txt", "t/" + many_elements},
  };
  // The cases share one tree without a reset, so a case that did change something would also
  // disturb the ones after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ErrorOr<std::string> home =
        c.home == Home::kMissing ? ErrorOr<std::string>(Error::FromText("user: unknown userid"))
        : c.home == Home::kEmpty ? ErrorOr<std::string>(std::string())
                                 : ErrorOr<std::string>(temp_.Path("home"));
    const Tree before = Snapshot(temp_.path());
    // Some of these reach the log line, a million characters long.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(MoveFileWithHome(home, c.source, c.destination).is_error());
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(Snapshot(temp_.path()), before);
  }
}

// Paths that differ as text but lead to the same entry, or to one inside the
// other, through links on the way.
TEST_F(MoveFileWithHomeTest, LinksOnTheWayCannotMakeAnEntryReplaceItselfOrItsKin) {
  // alias leads to t/dest, down to t/dest/srcdir/inner, and up to t/srcdir. Moving t/down/srcdir
  // into t/dest would therefore replace t/dest/srcdir, the folder that holds the source, though
  // the two paths share no such prefix as text.
  fs::create_symlink("dest", temp_.Path("t/alias"));
  temp_.WriteFile("t/dest/srcdir/inner/srcdir/deep", "deep");
  fs::create_symlink("dest/srcdir/inner", temp_.Path("t/down"));
  fs::create_symlink("../srcdir", temp_.Path("t/dest/up"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"t/dest/src.txt", "t/alias"},       // the same file
      {"t/alias/srcdir", "t/dest/"},       // the same folder
      {"t/down/srcdir", "t/dest"},         // the target holds the source
      {"t/dest/srcdir", "t/down/srcdir"},  // the source holds the destination
      {"t/srcdir", "t/dest/up/x"},         // ... even one it has to create
  };
  for (const auto& [source, destination] : cases) {
    SCOPED_TRACE(source + " -> " + destination);
    const Tree before = Snapshot(temp_.path());
    EXPECT_TRUE(Move(source, destination).is_error());
    auto after = Snapshot(temp_.path());
    after.erase("t/srcdir/x");  // made by the move before its refusal, as it may
    EXPECT_EQ(after, before);
  }
}

// Both destinations are missing at first and are made before the move refuses. The first source,
// t/new/deeper/.., can be reached only once t/new/deeper exists; the second destination lies
// inside its own source.
TEST_F(MoveFileWithHomeTest, FoldersCreatedBeforeARefusalStay) {
  ::umask(022);
  EXPECT_TRUE(Move("t/new/deeper/..", "t/new/deeper").is_error());
  EXPECT_TRUE(Move("t/srcdir", "t/srcdir/inner/most").is_error());
  for (const char* created : {"t/new", "t/new/deeper", "t/srcdir/inner", "t/srcdir/inner/most"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(temp_.Path(created).c_str(), &st), 0) << created;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << created;
    // The mask of 022 set above takes nothing from 0700, so the exact mode can be expected here.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << created;
  }
  EXPECT_EQ(temp_.ReadFile("t/srcdir/a"), "A");
}

// The home's text replaces just the ~ character at the very start. With a home ending in "/home",
// "~x" becomes "/homex", a new folder beside the home, and not a folder inside it or another
// user's home. A ~ further on, as in "t/~", is an ordinary name.
TEST_F(MoveFileWithHomeTest, TildeStandsForTheHomeAsItIs) {
  const mode_t mask = CurrentUmask();
  struct Case {
    std::string destination;
    std::string target;                // relative to the test folder
    std::vector<std::string> created;  // folders the move has to make
  };
  const std::vector<Case> cases = {
      {"~", "home/src.txt", {}},
      {"~/", "home/src.txt", {}},
      {"~/a/b", "home/a/b/src.txt", {"home/a", "home/a/b"}},
      {"~x", "homex/src.txt", {"homex"}},
      {"~/Ünï cödé/文件/", "home/Ünï cödé/文件/src.txt", {"home/Ünï cödé", "home/Ünï cödé/文件"}},
      {"t/~", "t/~/src.txt", {"t/~"}},
      {"t/dest", "t/dest/src.txt", {}},
      {"t/dest/", "t/dest/src.txt", {}},
      {temp_.Path("t/~/x/"), "t/~/x/src.txt", {"t/~/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    // The case before has moved the source away, so each round writes it afresh.
    temp_.WriteFile("t/src.txt", "new");
    ASSERT_FALSE(Move("t/src.txt", c.destination).is_error());
    EXPECT_EQ(temp_.ReadFile(c.target), "new");
    EXPECT_FALSE(temp_.Exists("t/src.txt"));
    for (const std::string& folder : c.created) {
      struct stat st {};
      ASSERT_EQ(::lstat(temp_.Path(folder).c_str(), &st), 0) << folder;
      // New folders get 0700 less the bits of the mask the process runs with, so the test holds
      // under whatever mask it is started with.
      EXPECT_EQ(st.st_mode & 07777, 0700u & ~mask) << folder;
    }
  }
}

TEST_F(MoveFileWithHomeTest, TildeNeedsNoUserRecordWhenItIsNotFirst) {
  // With an error for a home, a destination that starts with ~ is refused; this one does not, so
  // the error must not matter.
  home_ = Error::FromText("user: unknown userid");
  ASSERT_FALSE(Move("t/src.txt", "t/~").is_error());
  EXPECT_EQ(temp_.ReadFile("t/~/src.txt"), "new");
}

// The target ends up exactly as the source was, and nothing of the old entry
// is left anywhere: not at the target, not where the source stood, not under
// another name.
TEST_F(MoveFileWithHomeTest, ReplacesWhatStoodAtTheTargetWhole) {
  struct Case {
    std::string what;
    std::function<void()> make_old;  // puts the old entry at t/dest/<name>
    std::string source;
    std::string name;
  };
  // Gives back a function that runs just before its own case, so old entries appear one at a time.
  // The name is captured as a string of its own, because a view would depend on text owned
  // elsewhere.
  auto old_folder = [this](std::string_view name) {
    return [this, name = std::string(name)] {
      temp_.WriteFile("t/dest/" + name + "/deep/er", "old");
      temp_.WriteFile("t/dest/" + name + "/a", "old a");
    };
  };
  auto old_file = [this](std::string_view name) {
    return [this, name = std::string(name)] { temp_.WriteFile("t/dest/" + name, "old"); };
  };
  const std::vector<Case> cases = {
      {"file over file", old_file("f"), "t/f", "f"},
      {"folder over folder", old_folder("d"), "t/d", "d"},
      {"folder named with a closing slash", old_folder("d2"), "t/d2//", "d2"},
      {"file over folder", old_folder("f2"), "t/f2", "f2"},
      {"folder over file", old_file("d3"), "t/d3", "d3"},
      {"link over folder", old_folder("l"), "t/l", "l"},
      {"file over link, not over what it points to", {}, "t/f3", "f3"},
      {"nothing at the target", [] {}, "t/f4", "f4"},
      {"relative source from inside", [] {}, "../t/f5", "f5"},
  };
  temp_.WriteFile("t/f", "new f");
  temp_.WriteFile("t/d/x", "new x");
  temp_.WriteFile("t/d/sub/y", "new y");
  temp_.WriteFile("t/d2/x", "new x");
  temp_.WriteFile("t/f2", "new f2");
  temp_.WriteFile("t/d3/x", "new x");
  // By the time this link is moved, t/d has already gone to t/dest, so the link leads nowhere and
  // can only be moved as itself.
  fs::create_symlink("d", temp_.Path("t/l"));
  temp_.WriteFile("t/f3", "new f3");
  temp_.WriteFile("pointee", "untouched");
  fs::create_directories(temp_.Path("t/dest"));
  // Seen from t/dest, this text leads to the file pointee in the test folder. A move that wrote
  // through the link would change that file, which the check after the loop would show.
  fs::create_symlink("../../pointee", temp_.Path("t/dest/f3"));
  temp_.WriteFile("t/f4", "new f4");
  temp_.WriteFile("t/f5", "new f5");
  fs::create_directory(temp_.Path("inside"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file over link case has an empty function, since its old entry, the link t/dest/f3, was
    // made before the loop. Calling an empty std::function would throw.
    if (c.make_old)
      c.make_old();
    // From the folder inside, "../t/f5" leads to t/f5. The destination is given as an absolute
    // path, so it means the same from either working folder.
    const bool from_inside = c.source.starts_with("../");
    if (from_inside) {
      ASSERT_EQ(::chdir("inside"), 0);
    }
    // Looks the entry up by its name and not by c.source, which may end in slashes or count from
    // another working folder.
    const Tree moving = Snapshot(temp_.Path("t/" + c.name));
    ASSERT_FALSE(Move(c.source, temp_.Path("t/dest")).is_error());
    if (from_inside) {
      ASSERT_EQ(::chdir(".."), 0);
    }
    EXPECT_EQ(Snapshot(temp_.Path("t/dest/" + c.name)), moving);
    EXPECT_FALSE(temp_.Exists("t/" + c.name));
    // A replaced entry that was set aside stands under a name with a leading dot, so no such name
    // may remain in either folder.
    for (const char* folder : {"t", "t/dest"}) {
      for (const auto& entry : fs::directory_iterator(temp_.Path(folder)))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "left over: " << entry.path();
    }
  }
  EXPECT_EQ(temp_.ReadFile("pointee"), "untouched");
  EXPECT_EQ(fs::read_symlink(temp_.Path("t/dest/l")), "d");
}

TEST_F(MoveFileWithHomeTest, LinkMovesAsTheLinkItself) {
  ASSERT_FALSE(Move("t/link", "t/dest").is_error());
  // The text is carried over unchanged, although from t/dest it now leads to t/elsewhere.
  EXPECT_EQ(fs::read_symlink(temp_.Path("t/dest/link")), "../elsewhere");
  EXPECT_FALSE(temp_.Exists("t/link"));
}

TEST_F(MoveFileWithHomeTest, WritesOneLogLineWithTheTarget) {
  testing::internal::CaptureStderr();
  ASSERT_FALSE(Move("t/src.txt", "~/a//").is_error());
  const std::string log = testing::internal::GetCapturedStderr();
  // The logged path is the destination with the home put in and the base name added, not cleaned:
  // "~/a//" and "src.txt" give "a//src.txt" beneath the home. The 20 characters before it have the
  // shape of a date, a space, a time and a space: 10 + 1 + 8 + 1.
  const std::string target = temp_.Path("home/a//src.txt");
  ASSERT_EQ(log.size(), 20 + target.size() + 1) << log;
  EXPECT_EQ(log.substr(20), target + "\n");
  EXPECT_EQ(log[4], '/');
  EXPECT_EQ(log[13], ':');
  EXPECT_EQ(log[19], ' ');
}

TEST_F(MoveFileWithHomeTest, AcrossVolumesFailsAndKeepsBothSides) {
  struct stat tmp {
  }, shm{};
  // The error under test arises only between two file systems, so equal device numbers leave
  // nothing to check.
  if (::stat(temp_.path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      tmp.st_dev == shm.st_dev)
    GTEST_SKIP() << "/dev/shm is not another volume than " << temp_.path() << " here";
  char pattern[] = "/dev/shm/bz-move-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string other = pattern;
  // This folder lies outside temp_, so it needs its own removal, which also runs when an ASSERT
  // leaves the test early.
  struct Removal {
    std::string path;
    ~Removal() { fs::remove_all(path); }
  } removal{other};
  fs::create_directories(other + "/srcdir/x");
  fs::create_directories(other + "/dest/srcdir/y");
  const Tree here = Snapshot(temp_.path());
  const Tree there = Snapshot(other);
  // A folder goes each way onto a folder of the same name, and a file goes to a place where
  // nothing stands.
  for (auto [source, destination] : {std::pair{other + "/srcdir", temp_.Path("t/dest")},
                                     std::pair{temp_.Path("t/srcdir"), other + "/dest"},
                                     std::pair{temp_.Path("t/src.txt"), other + "/dest"}}) {
    SCOPED_TRACE(source + " -> " + destination);
    auto moved = Move(source, destination);
    ASSERT_TRUE(moved.is_error());
    // EXDEV is what rename gives between file systems; a move that fell back to copying would give
    // no error here.
    EXPECT_EQ(moved.error().code(), EXDEV);
    EXPECT_EQ(Snapshot(temp_.path()), here);
    EXPECT_EQ(Snapshot(other), there);
  }
}

TEST_F(MoveFileWithHomeTest, ReadOnlyVolumeFailsAndKeepsBothSides) {
  const std::string volume = temp_.Path("ro");
  fs::create_directory(volume);
  if (::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // Created only after the mount has worked, and destroyed before temp_, so the volume is gone
  // when the test folder is. MNT_DETACH takes it out of the tree at once, even if something in it
  // is still open.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{volume};
  temp_.WriteFile("ro/src/a", "new");
  temp_.WriteFile("ro/dest/src/b", "old");
  // The entries have to be written first; only then can the same mount be turned read-only.
  ASSERT_EQ(::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const Tree before = Snapshot(temp_.path());
  auto moved = Move("ro/src", "ro/dest");
  ASSERT_TRUE(moved.is_error());
  EXPECT_EQ(moved.error().code(), EROFS);
  // Here the folders of the destination would have to be made first, which the volume refuses as
  // well.
  EXPECT_TRUE(Move("ro/src", "ro/dest/new/folder").is_error());
  EXPECT_EQ(Snapshot(temp_.path()), before);
}

// Runs `body` in a child process and gives back its wait status.
int InChild(const std::function<int()>& body) {
  // The child leaves through _exit, so no exit handlers and no destructors of the fixture run in
  // it, and the test folder stays for the parent to examine.
  pid_t child = ::fork();
  if (child == 0)
    ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST_F(MoveFileWithHomeTest, PermissionDeniedFailsAndKeepsBothSides) {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to hand a folder to an unprivileged user";
  // The other user has to pass through these folders but may not write to t/dest. It owns mine, so
  // it could take the source away; what stops the move is the destination.
  ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(temp_.Path("t").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(temp_.Path("t/dest").c_str(), 0755), 0);
  fs::create_directory(temp_.Path("mine"));
  temp_.WriteFile("mine/src.txt", "new");
  ASSERT_EQ(::chown(temp_.Path("mine").c_str(), kNobody, kNobody), 0);
  const Tree before = Snapshot(temp_.path());
  // The child reports through its exit status: 2 when it could not change its user, 1 when the
  // move was refused, 0 when it went through.
  const int status = InChild([this] {
    // The group has to change first, since after setuid the process no longer has the right to
    // change it.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      return 2;
    return Move("mine/src.txt", "t/dest").is_error() ? 1 : 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2)
    GTEST_SKIP() << "cannot become an unprivileged user here";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(Snapshot(temp_.path()), before);
}

// A crash after the swap and before the old entry is gone loses nothing: the
// new entry stands at the target and the old one where the source stood.
TEST_F(MoveFileWithHomeTest, CrashBetweenSwapAndRemovalLosesNeitherEntry) {
  const int status = InChild([this] {
    // SIGKILL cannot be caught, so nothing of the move runs after the swap. If the observer were
    // not called, the child would exit normally and the check for a signal would fail.
    MoveObserver observer;
    observer.after_swap = []() -> ErrorOr<void> {
      ::raise(SIGKILL);
      return {};
    };
    (void)MoveFileWithHome(home_, "t/srcdir", "t/dest", &observer);
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(temp_.ReadFile("t/dest/srcdir/a"), "A");
  EXPECT_EQ(temp_.ReadFile("t/srcdir/old"), "old contents");
}

// The move has happened once the swap is done, so a replaced entry that cannot
// be removed is logged and kept, and the move still succeeds. What is kept
// stands under a hidden name in the destination folder, never at the source's
// path, where it would pass for a source that did not move.
TEST_F(MoveFileWithHomeTest, OldEntryThatCannotBeRemovedIsLoggedAndKeptInTheDestination) {
  // A folder with a file system mounted on it cannot be removed, even by root, so the removal of
  // the old srcdir fails at busy.
  const std::string mount_point = temp_.Path("t/dest/srcdir/busy");
  fs::create_directory(mount_point);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // The mount travels with the folder that holds it, so its final path depends on how far the move
  // got. Trying a path where nothing is mounted merely fails.
  struct Unmount {
    std::vector<std::string> places;
    ~Unmount() {
      for (const std::string& place : places)
        ::umount2(place.c_str(), MNT_DETACH);
    }
  } unmount{{mount_point, temp_.Path("t/srcdir/busy")}};
  testing::internal::CaptureStderr();
  ASSERT_FALSE(Move("t/srcdir", "t/dest").is_error());
  const std::string log = testing::internal::GetCapturedStderr();
  std::vector<std::string> hidden;
  for (const auto& entry : fs::directory_iterator(temp_.Path("t/dest"))) {
    if (entry.path().filename().string().front() == '.')
      hidden.push_back(entry.path().filename().string());
  }
  // Has to come before the ASSERTs below, so that a failing one still gets the volume unmounted.
  for (const std::string& name : hidden)
    unmount.places.push_back(temp_.Path("t/dest/" + name + "/busy"));
  EXPECT_EQ(temp_.ReadFile("t/dest/srcdir/a"), "A");
  EXPECT_FALSE(temp_.Exists("t/srcdir"));
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_TRUE(temp_.Exists("t/dest/" + hidden[0] + "/busy"));
  const std::string line = "can't remove the replaced entry, left at t/dest/" + hidden[0] + ": ";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;  // the target, then this
}

class SetAsideTest : public MoveFileWithHomeTest {
 protected:
  // Both descriptors stay in the fixture after the return, because the Displaced given back refers
  // to the destination folder by the same descriptor number, which is of use only while it is
  // open.
  ErrorOr<std::optional<Displaced>> Swap(const std::string& source_name) {
    source_dir_ = UniqueFd(::open("t", O_PATH | O_DIRECTORY | O_CLOEXEC));
    target_dir_ = UniqueFd(::open("t/dest", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return SwapIntoPlaceBySettingAside(source_dir_.get(), source_name, target_dir_.get(),
                                       source_name);
  }
  UniqueFd source_dir_, target_dir_;
};

TEST_F(SetAsideTest, KeepsTheOldEntryAsideUntilTheCallerRemovesIt) {
  const Tree moving = Snapshot(temp_.Path("t/srcdir"));
  const Tree old = Snapshot(temp_.Path("t/dest/srcdir"));
  auto swapped = Swap("srcdir");
  ASSERT_FALSE(swapped.is_error());
  ASSERT_TRUE(swapped->has_value());
  const Displaced& aside = **swapped;
  EXPECT_EQ(aside.dir_fd, target_dir_.get());
  EXPECT_EQ(aside.name.front(), '.');
  EXPECT_EQ(Snapshot(temp_.Path("t/dest/srcdir")), moving);
  EXPECT_EQ(Snapshot(temp_.Path("t/dest/" + aside.name)), old);
  EXPECT_FALSE(temp_.Exists("t/srcdir"));

  temp_.WriteFile("t/fresh", "fresh");
  // The assignment replaces the value that aside refers to, so aside must not be used from here
  // on.
  swapped = Swap("fresh");
  ASSERT_FALSE(swapped.is_error());
  // Nothing stood at t/dest/fresh, so there is no old entry to hand back for removal.
  EXPECT_FALSE(swapped->has_value());
  EXPECT_EQ(temp_.ReadFile("t/dest/fresh"), "fresh");
}

TEST_F(SetAsideTest, PutsTheOldEntryBackWhenTheRenameFails) {
  const Tree before = Snapshot(temp_.path());
  EXPECT_TRUE(Swap("nope").is_error());
  EXPECT_EQ(Snapshot(temp_.path()), before);
  // Here the rename itself fails after the old entry was set aside: the
  // source folder holds the target's folder.
  fs::create_directories(temp_.Path("t/dest/dest"));
  const Tree nested = Snapshot(temp_.path());
  source_dir_ = UniqueFd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  target_dir_ = UniqueFd(::open("t/dest", O_PATH | O_DIRECTORY | O_CLOEXEC));
  auto moved = SwapIntoPlaceBySettingAside(source_dir_.get(), "t", target_dir_.get(), "dest");
  ASSERT_TRUE(moved.is_error());
  // Moving t to t/dest/dest would put a folder inside itself, which rename refuses with EINVAL.
  EXPECT_EQ(moved.error().code(), EINVAL);
  EXPECT_EQ(Snapshot(temp_.path()), nested);
}

TEST(MoveFileTest, SendsTheStartStatementThenExactlyOneOutcome) {
  TempFolder temp;
  temp.WriteFile("src", "x");
  test::RecordingWindow window;
  test::ScopedWindow scoped(window);
  // Empty paths give a start and an error, the real ones a start and a success. The statements are
  // compared right after the calls, so each outcome has to be sent before MoveFile returns.
  api.MoveFile("", "");
  api.MoveFile(temp.Path("src"), temp.Path("dest/"));
  EXPECT_EQ(window.statements,
            (std::vector<std::string>{"api.moveFileStart()", "api.moveFileOnError()",
                                      "api.moveFileStart()", "api.moveFileOnSuccess()"}));
  EXPECT_EQ(temp.ReadFile("dest/src"), "x");
}

}  // namespace
}  // namespace bz
