/*
 * Doubles the retry wait up to its limit and counts process ends over a sliding window.
 */
#include "platform/gtk/start_page/start_page_recovery.h"

#include <algorithm>

namespace bz {

std::chrono::milliseconds StartPageRecovery::NextRetryDelay() {
  const std::chrono::milliseconds delay = next_delay_;
  next_delay_ = std::min(next_delay_ * 2, kLongestRetry);
  return delay;
}

bool StartPageRecovery::ProcessEnded(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kEndWindow)
    ends_.pop_front();
  ends_.push_back(now);
  // The end just added counts: ends at 0, 10, 20 and 30 s make four, so the last returns false.
  return static_cast<int>(ends_.size()) <= kEndsTolerated;
}

}  // namespace bz
