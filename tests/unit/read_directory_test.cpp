// Listing a folder whose entries come and go while it is read.
#include "fileops/read_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/unit/test_support.h"

namespace bz {
namespace {

TEST(DoListFiles, EntriesVanishingMidListingAreLeftOutNotFatal) {
  test::TempFolder folder;
  for (int i = 0; i < 50; ++i)
    folder.WriteFile("stay" + std::to_string(i), "");
  std::atomic<bool> stop{false};
  // Another process would do this to the folder; a thread keeps the test small.
  std::thread churn([&] {
    for (unsigned i = 0; !stop; ++i) {
      const std::string path = folder.Path("churn" + std::to_string(i % 200));
      if (i % 400 < 200)
        ::close(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
      else
        ::unlink(path.c_str());
    }
  });
  int listings = 0;
  for (; listings < 300; ++listings) {
    auto names = DoListFiles(folder.path());
    ASSERT_FALSE(names.is_error()) << names.error().Text();
    std::set<std::string> seen(names->begin(), names->end());
    for (int i = 0; i < 50; ++i)
      ASSERT_TRUE(seen.count("stay" + std::to_string(i)));
    ASSERT_TRUE(std::is_sorted(names->begin(), names->end()));
  }
  stop = true;
  churn.join();
  EXPECT_EQ(listings, 300);
}

}  // namespace
}  // namespace bz
