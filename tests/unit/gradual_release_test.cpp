#include "common/gradual_release.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "common/syscall.h"

namespace bz {
namespace {

// Discarding a page that holds anything of someone else's loses their data,
// so only the pages wholly inside the range may go, in every slice.
TEST(GradualRelease, DiscardsOnlyTheWholePagesInside) {
  const std::size_t page = sys::PageSize();
  const std::size_t span = (std::size_t{20} << 20) + 3 * page;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* base = static_cast<char*>(mapped);
  std::memset(base, 'x', span);

  // Starts 100 bytes into the first page and ends 50 bytes into the last.
  const std::size_t begin = 100;
  const std::size_t end = span - page + 50;
  DiscardWholePages(base + begin, end - begin);

  EXPECT_TRUE(std::all_of(base, base + page, [](char c) { return c == 'x'; }));
  EXPECT_TRUE(std::all_of(base + span - page, base + span, [](char c) { return c == 'x'; }));
  EXPECT_TRUE(std::all_of(base + page, base + span - page, [](char c) { return c == 0; }));
  ::munmap(mapped, span);
}

TEST(GradualRelease, LeavesTextsOfEverySizeEmpty) {
  for (std::size_t size : {std::size_t{10}, std::size_t{4096}, kGradualRelease + 12345}) {
    std::string text(size, 'y');
    ReleaseGradually(text);
    EXPECT_TRUE(text.empty()) << size;
    // The heap is whole: the next allocation works as ever.
    std::string next(size, 'z');
    EXPECT_EQ(next.back(), 'z');
  }
}

}  // namespace
}  // namespace bz
