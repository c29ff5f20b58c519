// What making a download durable costs: 1 GiB written through DownloadTarget
// in the pieces the network gives, then committed (flushed to the disk, named,
// the folder flushed), against the same bytes written and renamed without a
// flush, the floor. Prints the median of each over the rounds.
//
// Usage: download_commit_bench [FOLDER] [MIB] [ROUNDS]
// (FOLDER on the disk to measure, /var/tmp by default; 1024 MiB; 3 rounds)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/syscall.h"
#include "downloads/download_target.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = std::string(argc > 1 ? argv[1] : "/var/tmp") + "/";
  const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  // The read size of the downloader: what one turn of its loop appends.
  std::string piece(256 * 1024, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i)
    piece[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  const std::size_t pieces = mib * 1024 * 1024 / piece.size();

  std::vector<double> writes, commits, floors;
  for (int round = 0; round < rounds; ++round) {
    ::sync();
    const auto start = Clock::now();
    auto target = bz::DownloadTarget::Open(folder, "commit-bench.bin");
    if (target.is_error()) {
      std::fprintf(stderr, "open: %s\n", target.error().Text().c_str());
      return 1;
    }
    for (std::size_t i = 0; i < pieces; ++i)
      if (target.value()->Append(piece).is_error())
        return 1;
    (void)target.value()->Sha256();
    const auto written = Clock::now();
    if (target.value()->Commit().is_error())
      return 1;
    const auto committed = Clock::now();
    writes.push_back(Seconds(start, written));
    commits.push_back(Seconds(written, committed));
    ::unlink((folder + "commit-bench.bin").c_str());

    ::sync();
    const auto floor_start = Clock::now();
    const std::string partial = folder + "commit-bench.floor";
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t i = 0; i < pieces; ++i)
      if (bz::sys::WriteAll(fd, piece).is_error())
        return 1;
    ::close(fd);
    ::rename(partial.c_str(), (folder + "commit-bench.bin").c_str());
    floors.push_back(Seconds(floor_start, Clock::now()));
    ::unlink((folder + "commit-bench.bin").c_str());
  }
  const double write = Median(writes);
  const double commit = Median(commits);
  const double floor = Median(floors);
  std::printf("%zu MiB, median of %d rounds\n", mib, rounds);
  std::printf("DownloadTarget appends (SHA-256 included): %.2f s\n", write);
  std::printf("Commit (fsync file, rename, fsync folder):  %.2f s, %.0f%% of the whole\n", commit,
              100.0 * commit / (write + commit));
  std::printf("floor, write and rename without a flush:  %.2f s\n", floor);
  return 0;
}
