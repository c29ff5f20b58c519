// Names beneath the data folder: links and climbs that would carry a write or
// a read outside it, links and climbs that stay inside it, and targets that
// fail (a folder, a pipe, a full disk, no permission) without a crash or a
// hang. Links are judged the same with openat2 and without it.
#include "fileops/file_beneath.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/sys_api_operations.h"
#include "bridge/sys_api.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

namespace fs = std::filesystem;
using Statements = std::vector<std::string>;

// A failed call still sends its start statement first. The tests compare whole lists, so an extra
// or a missing statement fails them too.
const Statements kWriteError = {"api.writeFileStart()", "api.writeFileOnError()"};
const Statements kReadError = {"api.readFileStart()", "api.readFileOnError()"};

// data/ is the data folder; outside/victim.txt is what an attack would reach.
struct Layout : test::DataFolderSession {
  // outside/ is a sibling of data/, so a single ".." from the data folder is enough to reach it.
  Layout() {
    temp.WriteFile("outside/victim.txt", "keep");
    fs::create_directory(temp.Path("outside/sub"));
  }
  // Both names are taken beneath the temporary folder, which makes the link's target an absolute
  // path. Links with a relative target are planted with fs::create_symlink directly.
  void Link(const std::string& target, const std::string& link) const {
    fs::create_symlink(temp.Path(target), temp.Path(link));
  }
  // Looks for both kinds of damage: changed contents in the victim, and a file created or removed
  // beside it, which would alter the list of names.
  void ExpectOutsideUnchanged() const {
    EXPECT_EQ(temp.ReadFile("outside/victim.txt"), "keep");
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(temp.Path("outside")))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"sub", "victim.txt"}));
  }
};

TEST(LinkAttack, LinksInsideTheDataFolderDoNotCarryWritesOrReadsOutside) {
  struct Case {
    std::string what;
    std::function<void(Layout&)> plant;
    std::function<void(Layout&)> attack;
    Statements statements;
  };
  const auto plant_folder_link = [](Layout& l) { l.Link("outside", "data/evil"); };
  const auto plant_file_link = [](Layout& l) { l.Link("outside/victim.txt", "data/victim.txt"); };
  // A relative target is resolved from the folder that holds the link: data/up with "../outside"
  // leads to data/../outside, which is outside/.
  const auto plant_relative_folder_link = [](Layout& l) {
    fs::create_symlink("../outside", l.temp.Path("data/up"));
  };
  const auto plant_relative_file_link = [](Layout& l) {
    fs::create_symlink("../outside/victim.txt", l.temp.Path("data/victim.txt"));
  };
  // Each row plants at most one link and then makes one call, which must end in the error
  // statement. The rows cover absolute and relative targets, folder and file links, and targets
  // that exist or are still to be created, since opening an old file and creating a new one can
  // fail in different ways.
  const Case cases[] = {
      {"overwrite through a linked folder", plant_folder_link,
       [](Layout& l) { WriteFileIn(l.data, "evil/victim.txt", "pwned", false); }, kWriteError},
      {"create through a linked folder", plant_folder_link,
       [](Layout& l) { WriteFileIn(l.data, "evil/new.txt", "pwned", false); }, kWriteError},
      {"decode through a linked folder", plant_folder_link,
       [](Layout& l) { WriteFileIn(l.data, "evil/victim.txt", "base64,cHduZWQ=", true); },
       kWriteError},
      {"overwrite through a linked file", plant_file_link,
       [](Layout& l) { WriteFileIn(l.data, "victim.txt", "pwned", false); }, kWriteError},
      {"create through a dangling link",
       [](Layout& l) { l.Link("outside/new.txt", "data/dangling"); },
       [](Layout& l) { WriteFileIn(l.data, "dangling", "pwned", false); }, kWriteError},
      {"climb out with dot-dot", [](Layout&) {},
       [](Layout& l) { WriteFileIn(l.data, "../outside/victim.txt", "pwned", false); },
       kWriteError},
      {"overwrite through a folder link that climbs out", plant_relative_folder_link,
       [](Layout& l) { WriteFileIn(l.data, "up/victim.txt", "pwned", false); }, kWriteError},
      {"create through a folder link that climbs out", plant_relative_folder_link,
       [](Layout& l) { WriteFileIn(l.data, "up/new.txt", "pwned", false); }, kWriteError},
      {"create through a deeper link that climbs out",
       [](Layout& l) {
         // The link lies one folder deeper here, so it takes two ".." to leave:
         // data/a/../../outside is outside/.
         fs::create_directory(l.temp.Path("data/a"));
         fs::create_symlink("../../outside", l.temp.Path("data/a/up"));
       },
       [](Layout& l) { WriteFileIn(l.data, "a/up/new.txt", "pwned", false); }, kWriteError},
      {"overwrite through a file link that climbs out", plant_relative_file_link,
       [](Layout& l) { WriteFileIn(l.data, "victim.txt", "pwned", false); }, kWriteError},
      {"create through a dangling link that climbs out",
       [](Layout& l) { fs::create_symlink("../outside/new.txt", l.temp.Path("data/dangling")); },
       [](Layout& l) { WriteFileIn(l.data, "dangling", "pwned", false); }, kWriteError},
      {"write through an absolute link, even one back into the data folder",
       [](Layout& l) {
         // The target lies inside the data folder, yet the write must fail: an absolute link is
         // refused for being absolute, wherever it leads.
         fs::create_directory(l.temp.Path("data/in"));
         l.Link("data/in", "data/abs");
       },
       [](Layout& l) { WriteFileIn(l.data, "abs/new.txt", "x", false); }, kWriteError},
      {"read through a linked folder", plant_folder_link,
       [](Layout& l) { ReadFileIn(l.record, l.data, "evil/victim.txt"); }, kReadError},
      {"read through a linked file", plant_file_link,
       [](Layout& l) { ReadFileIn(l.record, l.data, "victim.txt"); }, kReadError},
      {"read through a folder link that climbs out", plant_relative_folder_link,
       [](Layout& l) { ReadFileIn(l.record, l.data, "up/victim.txt"); }, kReadError},
      {"read through a file link that climbs out", plant_relative_file_link,
       [](Layout& l) { ReadFileIn(l.record, l.data, "victim.txt"); }, kReadError},
  };
  // The argument only labels failures in the log. What really takes openat2 away is
  // test::RunWithoutOpenat2 around the second call.
  const auto run_cases = [&](const char* resolver) {
    SCOPED_TRACE(resolver);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // A new layout for each row, because rows reuse link names such as data/evil, and
      // create_symlink throws when the name already exists.
      Layout layout;
      c.plant(layout);
      c.attack(layout);
      EXPECT_EQ(layout.window.statements, c.statements);
      // "before" is what the record held at the start, so a refused read must not have stored
      // anything, not even an empty text.
      EXPECT_EQ(layout.record.FileData, "before");
      layout.ExpectOutsideUnchanged();
    }
  };
  run_cases("openat2");
  // A false result means that openat2 could not be taken away, and the test is then reported as
  // skipped. The checks of the first run have been made by that point.
  if (!test::RunWithoutOpenat2([&] { run_cases("the walk without openat2"); }))
    GTEST_SKIP() << "cannot filter openat2 here";
}

// A framework-style bundle as an archive leaves it: Versions/Current -> A,
// and Resources -> Versions/Current/Resources, both inside the data folder.
struct Bundle : Layout {
  // The base constructor has already made outside/sub, which the last link points at. The folders
  // that hold the links must exist before the links do, hence the file and data/sub come first.
  Bundle() {
    temp.WriteFile("data/Fw/Foo.framework/Versions/A/Resources/Info.plist", "plist");
    fs::create_directory(temp.Path("data/sub"));
    fs::create_symlink("A", temp.Path("data/Fw/Foo.framework/Versions/Current"));
    // Reading Resources/Info.plist takes two links: Resources leads to Versions/Current/Resources,
    // and Current leads to A, which ends at Versions/A/Resources/Info.plist.
    fs::create_symlink("Versions/Current/Resources", temp.Path("data/Fw/Foo.framework/Resources"));
    // Out of the bundle and back in, by "..", without leaving the data folder.
    fs::create_symlink("../Fw/Foo.framework/Resources", temp.Path("data/sub/res"));
    // Nothing exists at this target yet. A write to Fw/later has to create later.txt in Versions/A
    // and leave the link in place.
    fs::create_symlink("Foo.framework/Versions/A/later.txt", temp.Path("data/Fw/later"));
    // Names that climb out and back in, and a ".." that is never walked
    // through the link before it.
    fs::create_symlink(temp.Path("outside/sub"), temp.Path("data/deep"));
  }
};

TEST(FileBeneath, NamesAndLinksThatStayInsideTheDataFolderAreFollowed) {
  struct Case {
    std::string what;
    std::function<void(Bundle&)> call;
    Statements statements;
    std::string file;  // beneath data/, and what it holds afterwards
    std::string contents;
  };
  // The path of the same file without any link in it, so reading it back shows that a write
  // through the links landed in the real file.
  const std::string kInfo = "Fw/Foo.framework/Versions/A/Resources/Info.plist";
  const Statements kRead = {"api.readFileStart()", "api.data.FileData = 'plist';",
                            "api.readFileOnSuccess()"};
  const Statements kWrite = {"api.writeFileStart()", "api.writeFileOnSuccess()"};
  // The last row tells two ways of reading "deep/../victim.txt" apart. Followed link by link, deep
  // leads to outside/sub, its ".." to outside/, and the write would hit the victim there. With the
  // ".." cancelled against the name before it, what remains is victim.txt in the data folder, and
  // that is the expected result.
  const Case cases[] = {
      {"read through both links of the bundle",
       [](Bundle& b) { ReadFileIn(b.record, b.data, "Fw/Foo.framework/Resources/Info.plist"); },
       kRead, kInfo, "plist"},
      {"read through a link that climbs out of the bundle and back",
       [](Bundle& b) { ReadFileIn(b.record, b.data, "sub/res/Info.plist"); }, kRead, kInfo,
       "plist"},
      {"write through both links of the bundle",
       [](Bundle& b) {
         WriteFileIn(b.data, "Fw/Foo.framework/Resources/Info.plist", "new", false);
       },
       kWrite, kInfo, "new"},
      {"decode through a link that climbs out of the bundle and back",
       [](Bundle& b) { WriteFileIn(b.data, "sub/res/Info.plist", "base64,bmV3", true); }, kWrite,
       kInfo, "new"},
      {"create through a dangling link that stays inside",
       [](Bundle& b) { WriteFileIn(b.data, "Fw/later", "later", false); }, kWrite,
       "Fw/Foo.framework/Versions/A/later.txt", "later"},
      {"write a name that climbs out of the data folder and back in",
       [](Bundle& b) { WriteFileIn(b.data, "sub/../../data/n.txt", "n", false); }, kWrite, "n.txt",
       "n"},
      {"read a name that climbs out of the data folder and back in",
       [](Bundle& b) {
         // Step by step, sub/.. is the data folder, the next ".." is the temporary folder, and
         // data leads back in, so the name comes down to Fw/Foo.framework/Resources/Info.plist.
         ReadFileIn(b.record, b.data, "sub/../../data/Fw/Foo.framework/Resources/Info.plist");
       },
       kRead, kInfo, "plist"},
      {"write a name whose dot-dot follows a link that leads out",
       [](Bundle& b) { WriteFileIn(b.data, "deep/../victim.txt", "in", false); }, kWrite,
       "victim.txt", "in"},
  };
  const auto run_cases = [&](const char* resolver) {
    SCOPED_TRACE(resolver);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Bundle bundle;
      c.call(bundle);
      EXPECT_EQ(bundle.window.statements, c.statements);
      EXPECT_EQ(bundle.temp.ReadFile("data/" + c.file), c.contents);
      // A write that replaced the link with a plain file or folder could still show the right
      // contents, so the link itself is checked as well.
      EXPECT_TRUE(fs::is_symlink(bundle.temp.Path("data/Fw/Foo.framework/Resources")));
      bundle.ExpectOutsideUnchanged();
    }
  };
  run_cases("openat2");
  if (!test::RunWithoutOpenat2([&] { run_cases("the walk without openat2"); }))
    GTEST_SKIP() << "cannot filter openat2 here";
}

// The rule against leaving by a link applies to names beneath the data folder, not to the path of
// the folder itself, which may pass through an absolute link.
TEST(FileBeneath, DataFolderReachedThroughALinkStillServes) {
  Layout layout;
  fs::create_directory(layout.temp.Path("real"));
  layout.Link("real", "home");
  fs::create_directory(layout.temp.Path("real/data"));
  const std::string data = layout.temp.Path("home/data/");
  WriteFileIn(data, "a.txt", "hi", false);
  ReadFileIn(layout.record, data, "a.txt");
  // Read back by the path without the link, to show that the file landed in the real folder.
  EXPECT_EQ(layout.temp.ReadFile("real/data/a.txt"), "hi");
  EXPECT_EQ(layout.record.FileData, "hi");
}

// Four names that cannot be opened as a file must each fail both kinds of write and the read. A
// call that blocked would keep the test from ending.
TEST(FileBeneath, OddTargetsFailWithoutHanging) {
  Layout layout;
  fs::create_directory(layout.temp.Path("data/folder"));
  // An ordinary open of a pipe for reading alone or writing alone waits until someone opens the
  // other end, and nobody does so here.
  ASSERT_EQ(::mkfifo(layout.temp.Path("data/pipe").c_str(), 0644), 0);
  const std::string long_name(1'000'000, 'n');
  // The length is given because a plain literal would end at the zero byte and leave just "a", a
  // valid name.
  const std::string nul_name("a\0b", 3);
  for (const std::string& name :
       {std::string("folder"), std::string("pipe"), long_name, nul_name}) {
    // Cut to ten characters so that the million-character name does not flood the log.
    SCOPED_TRACE(name.substr(0, 10));
    // One layout serves all four names, so the statements of the previous name have to go first.
    layout.window.statements.clear();
    WriteFileIn(layout.data, name, "x", false);
    WriteFileIn(layout.data, name, "base64,eA==", true);
    ReadFileIn(layout.record, layout.data, name);
    // Two writes and one read give three start and error pairs, six statements in all.
    Statements expected = kWriteError;
    expected.insert(expected.end(), kWriteError.begin(), kWriteError.end());
    // The kernel reports a name too long as that, not as missing.
    expected.insert(expected.end(), kReadError.begin(), kReadError.end());
    EXPECT_EQ(layout.window.statements, expected);
  }
  EXPECT_TRUE(fs::is_directory(layout.temp.Path("data/folder")));
  EXPECT_EQ(layout.record.FileData, "before");
}

// Sets a file-size limit, with SIGXFSZ ignored so a write past it fails with
// EFBIG instead of ending the process, and puts both back afterwards.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit drops, so there is no moment in which a write past the
  // limit could end the process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_limit_);
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_limit_;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The reverse order of the constructor: the limit goes back up while the signal is still
  // ignored.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_limit_);
    ::signal(SIGXFSZ, previous_handler_);
  }
  // A copy would put the limit and the handler back a second time, possibly in the middle of
  // another object's life.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_limit_{};
  sighandler_t previous_handler_ = SIG_DFL;
};

TEST(FileBeneath, FullDiskGivesTheErrorStatement) {
  Layout layout;
  // Both large writes go well past the limit of 4096 bytes: this text has 65536, and the address
  // below carries 16384 groups of four characters, which decode to 49152.
  const std::string big(64 * 1024, 'x');
  std::string address = "data:;base64,";
  for (int i = 0; i < 16 * 1024; ++i)
    address += "eHh4";
  {
    // The limit holds for the whole process, so it is confined to this block and lifted before the
    // checks below, whose messages may go to a file.
    FileSizeLimit limit(4096);
    WriteFileIn(layout.data, "big.txt", big, false);
    WriteFileIn(layout.data, "big.bin", address, true);
    // Comes after the two failures to show that they do not spoil a later write that fits.
    WriteFileIn(layout.data, "small.txt", "fits", false);
  }
  EXPECT_EQ(
      layout.window.statements,
      (Statements{"api.writeFileStart()", "api.writeFileOnError()", "api.writeFileStart()",
                  "api.writeFileOnError()", "api.writeFileStart()", "api.writeFileOnSuccess()"}));
  // What got written before the disk filled stays.
  EXPECT_EQ(fs::file_size(layout.temp.Path("data/big.txt")), 4096u);
}

// Runs `body` in a child process as the unprivileged user 65534 and gives its
// exit status, or -1 when the child cannot drop to that user.
int RunAsNobody(const std::function<bool()>& body) {
  // The child works on a copy of the parent's memory. It leaves by _exit, so it does not run the
  // destructors of the parent's objects, which would clear away the temporary folder, nor the test
  // framework's own ending.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to change first: once the user is no longer root, setgid to another group is
    // refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  // Exit status 0 means that body returned true, 1 that it returned false, and 2 that the user or
  // group could not be changed. A child ended by a signal gives -1.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileBeneath, DeniedAccessGivesTheErrorStatement) {
  // Root passes ordinary permission checks, so the denial can only be seen from a child that has
  // given root up, and only root can switch to that user.
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to drop to an unprivileged user";
  // Both folders are opened to other users for passing through and listing, but not for writing.
  // The read is then refused by the file's own mode 0600, and the write because a new name cannot
  // be made in data/.
  Layout layout;
  ::chmod(layout.temp.path().c_str(), 0755);
  ::chmod(layout.temp.Path("data").c_str(), 0755);
  layout.temp.WriteFile("data/private.txt", "secret");
  ::chmod(layout.temp.Path("data/private.txt").c_str(), 0600);
  // The comparison is made inside the child, since statements and FileData change only in its copy
  // of the memory. The parent learns nothing but the exit status.
  int status = RunAsNobody([&] {
    layout.window.statements.clear();
    ReadFileIn(layout.record, layout.data, "private.txt");
    WriteFileIn(layout.data, "new.txt", "x", false);
    Statements expected = kReadError;
    expected.insert(expected.end(), kWriteError.begin(), kWriteError.end());
    return layout.window.statements == expected && layout.record.FileData == "before";
  });
  if (status == 2)
    GTEST_SKIP() << "cannot drop to user 65534 here";
  EXPECT_EQ(status, 0);
  // The disk is shared by both processes, so the parent can check this part itself.
  EXPECT_FALSE(layout.temp.Exists("data/new.txt"));
}

}  // namespace
}  // namespace bz
