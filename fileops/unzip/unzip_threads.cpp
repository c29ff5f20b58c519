/*
 * Settles the thread count on first use and keeps it for later callers.
 */
#include "fileops/unzip/unzip_threads.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace bz {

namespace {

unsigned ChooseThreads() {
  if (const char* forced = std::getenv("BRENIKZARP_UNZIP_THREADS")) {
    std::string_view text(forced);
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a positive number: "4x" and "0" fall through to the hardware count,
    // "20" gives 8.
    if (error == std::errc() && end == text.data() + text.size() && value > 0)
      return std::min(value, kMostUnzipThreads);
  }
  // hardware_concurrency may return 0, hence the lower bound.
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostUnzipThreads);
}

}  // namespace

unsigned UnzipThreads() {
  static const unsigned threads = ChooseThreads();
  return threads;
}

}  // namespace bz
