// Decoding speed of the base64 decoder against memcpy on the same payload,
// both measured in this run: 64 MB of base64 with a line break every 76
// characters, the form mail and data-address encoders produce.
//
//   base64_bench [megabytes]
//
// The decoder is timed as DoWriteFile runs it, a 1 MB slice at a time into
// one buffer, against memcpy of the payload into a buffer already in memory.
// Both are timed again with a fresh destination of full size each round
// (whole-payload DecodeBase64 against memcpy into a new allocation), where
// the page faults of the new memory weigh on both alike.
// Exits 1 when the sliced decoder falls below a twelfth of memcpy's rate.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "fileops/base64.h"

namespace {

std::string MakePayload(std::size_t size) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(1);
  std::string payload;
  payload.reserve(size + 80);
  while (payload.size() + 78 <= size) {
    for (int i = 0; i < 76; ++i)
      payload.push_back(kAlphabet[random() & 63]);
    payload.append("\r\n");
  }
  while (payload.size() % 4 != 0 || payload.size() < size)
    payload.push_back(kAlphabet[random() & 63]);
  return payload;
}

template <typename F>
double BestSeconds(int rounds, F&& run) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const std::string payload = MakePayload(megabytes << 20);
  std::string copy(payload.size(), '\0');
  std::string slice(1 << 20, '\0');
  std::size_t decoded_size = 0;
  constexpr int kRounds = 7;

  const double memcpy_seconds = BestSeconds(kRounds, [&] {
    std::memcpy(copy.data(), payload.data(), payload.size());
    asm volatile("" : : "r"(copy.data()) : "memory");
  });
  const double sliced_seconds = BestSeconds(kRounds, [&] {
    std::string_view rest = payload;
    decoded_size = 0;
    for (;;) {
      bz::Base64Progress step = bz::DecodeBase64Part(rest, slice);
      decoded_size += step.produced;
      asm volatile("" : : "r"(slice.data()) : "memory");
      if (step.finished)
        break;
      rest.remove_prefix(step.consumed);
    }
  });
  const double fresh_memcpy_seconds = BestSeconds(kRounds, [&] {
    auto fresh = std::make_unique_for_overwrite<char[]>(payload.size());
    std::memcpy(fresh.get(), payload.data(), payload.size());
    asm volatile("" : : "r"(fresh.get()) : "memory");
  });
  const double whole_seconds = BestSeconds(kRounds, [&] {
    std::string bytes = bz::DecodeBase64(payload);
    asm volatile("" : : "r"(bytes.data()) : "memory");
  });

  const double mb = static_cast<double>(payload.size()) / (1 << 20);
  const auto rate = [&](double seconds) { return mb / seconds; };
  std::printf("payload: %.1f MB of base64, CRLF every 76 characters, %zu bytes decoded\n", mb,
              decoded_size);
  std::printf("best of %d rounds, MB of payload per second\n", kRounds);
  std::printf("  memcpy into memory in use      %8.1f\n", rate(memcpy_seconds));
  std::printf("  DecodeBase64Part, 1 MB slices  %8.1f   1/%.1f of memcpy (bar: 1/12)\n",
              rate(sliced_seconds), sliced_seconds / memcpy_seconds);
  std::printf("  memcpy into new memory         %8.1f\n", rate(fresh_memcpy_seconds));
  std::printf("  DecodeBase64, whole payload    %8.1f   %.2f times memcpy into new memory\n",
              rate(whole_seconds), fresh_memcpy_seconds / whole_seconds);
  return sliced_seconds <= 12 * memcpy_seconds ? 0 : 1;
}
