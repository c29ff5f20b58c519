// What a window does when its start page cannot be shown: how long it waits
// before trying the start page again, and whether the page's process has ended
// so often that loading the page once more would only loop.
#pragma once

#include <chrono>
#include <deque>

namespace bz {

class StartPageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kFirstRetry{2000};
  static constexpr std::chrono::milliseconds kLongestRetry{60000};
  // More ends than this within kEndWindow show the failure page.
  static constexpr int kEndsTolerated = 3;
  static constexpr std::chrono::seconds kEndWindow{60};

  // The wait before the next try on its own: 2 s after the first failure,
  // twice the previous wait after each further one, at most 60 s.
  std::chrono::milliseconds NextRetryDelay();

  // The start page is shown again (or the network came back): the next
  // failure waits the first delay again.
  void ResetDelay() { next_delay_ = kFirstRetry; }

  // The page's process ended at `now`. True when the start page is to be
  // loaded again; false when this is one end too many within a minute and the
  // failure page is to be shown instead.
  bool ProcessEnded(Clock::time_point now);

 private:
  std::chrono::milliseconds next_delay_ = kFirstRetry;
  std::deque<Clock::time_point> ends_;
};

}  // namespace bz
