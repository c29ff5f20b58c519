/*
 * Checks the life of a staging folder: it is made under a dot-name inside the destination,
 * recorded beneath the data folder, and removed together with its record when its object goes. The
 * second test gets a leftover by ending a forked child without destructors, then calls RemoveLeft
 * while a staging folder of this process is still held. The third plants a record by hand, a
 * symbolic link to an ordinary folder. The first two compare sorted listings, so a stray entry
 * fails them as surely as a missing one.
 */
#include "install/staging_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/syscall.h"
#include "tests/unit/test_support.h"

namespace bz {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // Given an error code, the iterator of a folder that cannot be opened is the end iterator, so a
  // missing folder lists as empty instead of throwing.
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Folders {
  // Comes first because the paths below are built from it, and so goes last: the descriptor is
  // closed before the tree is removed.
  TempFolder temp;
  std::string data = temp.Path("data/");
  std::string destination = temp.Path("destination/");
  UniqueFd destination_fd;
  Folders() {
    fs::create_directories(data);
    fs::create_directories(destination);
    destination_fd = UniqueFd(::open(destination.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
};

TEST(StagingFolderTest, IsHiddenBesideTheDestinationAndGoesWhole) {
  Folders folders;
  {
    auto staging =
        StagingFolder::Create(folders.destination_fd.get(), folders.destination, folders.data);
    ASSERT_FALSE(staging.is_error()) << staging.error().Text();
    const std::string path = (*staging)->path();
    // With position 0, rfind tests for a prefix only; the substr below relies on it.
    ASSERT_EQ(path.rfind(folders.destination, 0), 0u);
    const std::string name = path.substr(folders.destination.size());
    EXPECT_TRUE(IsStagingName(name)) << name;
    EXPECT_EQ(name.front(), '.');
    fs::create_directories(path + "/product/deep/er");
    std::ofstream(path + "/product/deep/er/file") << "bytes";
    EXPECT_EQ(Names(folders.destination), std::vector<std::string>{name});
  }
  EXPECT_TRUE(Names(folders.destination).empty());
  // Its record goes with it.
  EXPECT_TRUE(Names(folders.data + ".brenikzarp-installs").empty());
}

TEST(StagingFolderTest, TheNextStartRemovesOnlyWhatAKilledProgramLeft) {
  Folders folders;
  // A program killed while it stages: its folder and record stay, its lock goes.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // Both ways out of the child are _exit, so it does not fall back into the test runner and run
  // the remaining tests a second time.
  if (child == 0) {
    auto staging =
        StagingFolder::Create(folders.destination_fd.get(), folders.destination, folders.data);
    if (staging.is_error())
      _exit(2);
    // The stream is a temporary, closed at the end of this statement, so its bytes are written
    // before _exit, which would not flush them.
    std::ofstream((*staging)->path() + "/archive.zip") << "half";
    _exit(0);  // no destructor: as a kill would
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(Names(folders.destination).size(), 1u);

  // One that runs, in this process, and a look-alike nobody recorded.
  auto running =
      StagingFolder::Create(folders.destination_fd.get(), folders.destination, folders.data);
  ASSERT_FALSE(running.is_error());
  const std::string running_name = (*running)->path().substr(folders.destination.size());
  // Has the form of a staging name but no record, so it must outlive RemoveLeft.
  const std::string stranger = ".brenikzarp-install-0123456789abcdef";
  fs::create_directories(folders.destination + stranger);

  StagingFolder::RemoveLeft(folders.data);

  std::vector<std::string> expected = {running_name, stranger};
  // Names sorts its result, and which of these two comes first depends on the name that Create
  // chose.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(folders.destination), expected);
  EXPECT_EQ(Names(folders.data + ".brenikzarp-installs"), std::vector<std::string>{running_name});
}

TEST(StagingFolderTest, ARecordLeadingToAnythingElseRemovesNothing) {
  Folders folders;
  fs::create_directories(folders.data + ".brenikzarp-installs");
  fs::create_directories(folders.destination + "keep");
  const std::string record =
      folders.data + ".brenikzarp-installs/.brenikzarp-install-00000000000000aa";
  // The record's own name is well formed; only the folder it leads to is not a staging folder.
  fs::create_symlink(folders.destination + "keep", record);
  StagingFolder::RemoveLeft(folders.data);
  EXPECT_TRUE(fs::exists(folders.destination + "keep"));
}

}  // namespace
}  // namespace bz
