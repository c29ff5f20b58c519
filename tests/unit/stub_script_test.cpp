#include "bridge/stub_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/method_table.h"

namespace bz {
namespace {

// The page relies on every byte of the stub, so it is held against a copy
// kept beside the tests rather than against a few of its pieces.
TEST(StubScript, IsTheFixedTextForTheEightOperations) {
  std::ifstream golden(BZ_UNIT_GOLDEN_DIR "/stub_script.js", std::ios::binary);
  ASSERT_TRUE(golden.is_open());
  const std::string expected{std::istreambuf_iterator<char>(golden), {}};
  EXPECT_EQ(StubScript("api", MakeMethodTable()), expected);
}

}  // namespace
}  // namespace bz
