#include "platform/gtk/update/newer_install.h"

#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/unit/test_support.h"

namespace bz {
namespace {

using test::TempFolder;

FileIdentity IdentityOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return {status.st_dev, status.st_ino};
}

class NewerInstallTest : public ::testing::Test {
 protected:
  // Writes a new file beside the program and renames it over it, as a
  // package manager installs a program.
  void Install(std::string_view contents) {
    temp_.WriteFile("bin/program.new", contents);
    ASSERT_EQ(std::rename(temp_.Path("bin/program.new").c_str(), program_.c_str()), 0);
  }

  // Runs the main loop until `count` offers were made, within a bound.
  void AwaitOffers(int count) {
    const gint64 until = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (offers_ < count && g_get_monotonic_time() < until) {
      if (!g_main_context_iteration(nullptr, FALSE))
        g_usleep(1000);
    }
    EXPECT_EQ(offers_, count);
  }

  TempFolder temp_;
  const std::string program_ = temp_.Path("bin/program");
  int offers_ = 0;
};

TEST_F(NewerInstallTest, OffersEachReplacingFileOnce) {
  temp_.WriteFile("bin/program", "running");
  // The running file stays reachable, as a running program's does.
  ASSERT_EQ(link(program_.c_str(), temp_.Path("bin/running").c_str()), 0);
  NewerInstall watch(program_, IdentityOf(program_), [this] { ++offers_; });
  EXPECT_EQ(offers_, 0);

  Install("second");
  AwaitOffers(1);

  // The same file written again, another file in the folder, and the running
  // file back at the path are no new build; each round ends with a build
  // that is, whose offer shows everything before it was looked at.
  {
    FILE* same = std::fopen(program_.c_str(), "a");
    ASSERT_NE(same, nullptr);
    std::fputs(" again", same);
    std::fclose(same);
  }
  temp_.WriteFile("bin/other", "other");
  Install("third");
  AwaitOffers(2);

  ASSERT_EQ(rename(temp_.Path("bin/running").c_str(), program_.c_str()), 0);
  Install("fourth");
  AwaitOffers(3);
}

TEST_F(NewerInstallTest, OffersAFileAlreadyReplacedAtTheStart) {
  temp_.WriteFile("bin/running", "running");
  temp_.WriteFile("bin/program", "newer");
  NewerInstall watch(program_, IdentityOf(temp_.Path("bin/running")), [this] { ++offers_; });
  EXPECT_EQ(offers_, 1);
}

TEST_F(NewerInstallTest, OffersNothingWhileTheRunningFileStays) {
  temp_.WriteFile("bin/program", "running");
  NewerInstall watch(program_, IdentityOf(program_), [this] { ++offers_; });
  temp_.WriteFile("bin/other", "other");
  temp_.WriteFile("bin/program", "running, written in place");
  // The round ends with a replacement, whose offer shows everything before it
  // was looked at.
  Install("newest");
  AwaitOffers(1);
}

}  // namespace
}  // namespace bz
