/*
 * Checks that ReadRelayBody reads a stream to its end and treats the size it is given as a hint
 * only. Memory streams over strings stand in for request bodies, with the stated size too small,
 * too large, zero or right.
 */
#include "platform/gtk/relay/relay_body.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace bz {
namespace {

// A stream of `text`, whose owner keeps `text` alive.
GInputStream* StreamOf(const std::string& text) {
  // With no destroy function given, the stream uses the caller's bytes in place and never frees
  // them.
  return g_memory_input_stream_new_from_data(text.data(), static_cast<gssize>(text.size()),
                                             nullptr);
}

TEST(RelayBody, ReadsTheWholeBodyWhateverSizeWasGiven) {
  // The odd 7 bytes keep the length off any round block size, and the single 'y' would show bytes
  // put in the wrong place.
  std::string long_text(3 * 1024 * 1024 + 7, 'x');
  long_text[12345] = 'y';
  struct Case {
    const char* name;
    const std::string& body;
    std::uint64_t expected;
  };
  const std::string empty;
  const std::string short_text = "hello";
  const Case cases[] = {
      {"exact", long_text, long_text.size()},
      {"said smaller (not ASCII)", long_text, 1000},
      {"said nothing", long_text, 0},
      {"said larger", short_text, 4096},
      {"empty", empty, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GInputStream* stream = StreamOf(c.body);
    std::string text;
    GError* error = nullptr;
    ASSERT_TRUE(ReadRelayBody(stream, c.expected, text, &error));
    EXPECT_EQ(text, c.body);
    g_object_unref(stream);
  }
}

TEST(RelayBody, SetsMemoryAsideOnlyAsBytesCome) {
  const std::string body = "a few bytes";
  GInputStream* stream = StreamOf(body);
  std::string text;
  GError* error = nullptr;
  // The relay's word on the size is the page's process's: it may say 4 GiB.
  ASSERT_TRUE(ReadRelayBody(stream, std::uint64_t{1} << 32, text, &error));
  g_object_unref(stream);
  EXPECT_EQ(text, body);
  // The claim is 4 GiB and the body 11 bytes; reserving the claim up front would go far past this
  // 2 MiB limit.
  EXPECT_LE(text.capacity(), std::size_t{2} << 20);
}

}  // namespace
}  // namespace bz
