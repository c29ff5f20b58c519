/*
 * Exercises two rules for bringing the start page back: how long to wait before the next retry,
 * and when to stop loading again after its process keeps ending. Neither test waits, as delays are
 * only returned and the times of the ends are passed in.
 */
#include "platform/gtk/start_page/start_page_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace bz {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(StartPageRecovery, RetriesAfterTwoSecondsDoublingToAMinute) {
  StartPageRecovery recovery;
  std::vector<milliseconds> delays;
  // Five delays double from 2 s to 32 s; the sixth would be 64 s and is held at 60 s, as are the
  // two after it.
  for (int i = 0; i < 8; ++i)
    delays.push_back(recovery.NextRetryDelay());
  const std::vector<milliseconds> expected = {
      milliseconds(2000),  milliseconds(4000),  milliseconds(8000),  milliseconds(16000),
      milliseconds(32000), milliseconds(60000), milliseconds(60000), milliseconds(60000)};
  EXPECT_EQ(delays, expected);

  recovery.ResetDelay();
  EXPECT_EQ(recovery.NextRetryDelay(), milliseconds(2000));
  EXPECT_EQ(recovery.NextRetryDelay(), milliseconds(4000));
}

TEST(StartPageRecovery, LoadsAgainAfterThreeEndsAndStopsAtTheFourthWithinAMinute) {
  struct Case {
    const char* name;
    std::vector<int> end_seconds;  // when each end happened
    std::vector<bool> load_again;  // what each end gave
  };
  // The fourth end is refused while the first is less than 60 s old: with ends at 0, 20, 40 and 59
  // it still counts, at 60 it no longer does.
  const Case cases[] = {
      {"four in quick succession", {0, 1, 2, 3}, {true, true, true, false}},
      {"the fourth just inside the minute", {0, 20, 40, 59}, {true, true, true, false}},
      {"the first has left the minute", {0, 20, 40, 60}, {true, true, true, true}},
      {"spread out", {0, 61, 122, 183, 244}, {true, true, true, true, true}},
      {"a loop goes on failing", {0, 1, 2, 3, 4, 30}, {true, true, true, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPageRecovery recovery;
    // A default time point is the clock's epoch; the ends are offsets from it, so the real clock
    // is not read here.
    const StartPageRecovery::Clock::time_point start;
    std::vector<bool> load_again;
    for (int at : c.end_seconds)
      load_again.push_back(recovery.ProcessEnded(start + seconds(at)));
    EXPECT_EQ(load_again, c.load_again);
  }
}

}  // namespace
}  // namespace bz
