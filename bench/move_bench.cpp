// Replacing a folder of many files by another, timed phase by phase against
// the peers a user would reach for within the same volume: the swap against
// `mv` of a tree of the same shape, the old tree's removal against `rm -rf`.
//
//   move_bench [work folder] [files] [rounds]
//
// The work folder (default: a fresh one under $TMPDIR or /tmp) must be on one
// volume. Each round builds fresh trees, so every phase meets a warm cache.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fileops/move/move_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFilesPerFolder = 200;

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// `files` small files in folders of kFilesPerFolder each.
void MakeTree(const std::string& root, int files) {
  ::mkdir(root.c_str(), 0755);
  for (int i = 0; i < files; ++i) {
    std::string folder = root + "/d" + std::to_string(i / kFilesPerFolder);
    if (i % kFilesPerFolder == 0)
      ::mkdir(folder.c_str(), 0755);
    std::string file = folder + "/f" + std::to_string(i);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "sixteen bytes..\n", 16) != 16) {
      std::perror(file.c_str());
      std::exit(1);
    }
    ::close(fd);
  }
}

// Runs a command found on PATH and gives back its wall time.
double TimeCommand(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& arg : argv)
    args.push_back(arg.data());
  args.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  auto end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    std::exit(1);
  }
  return Millis(end - start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct MovePhases {
  double swap_ms;
  double removal_ms;
};

// DoMoveFile of `source` into `destination`, which holds an old tree of the
// same name: the time to the swap, and from there to the end.
MovePhases TimeMove(const std::string& source, const std::string& destination) {
  Clock::time_point swapped;
  bz::MoveObserver observer;
  observer.after_swap = [&swapped]() -> bz::ErrorOr<void> {
    swapped = Clock::now();
    return {};
  };
  auto start = Clock::now();
  auto moved = bz::MoveFileWithHome(std::string("/nonexistent"), source, destination, &observer);
  auto end = Clock::now();
  if (moved.is_error()) {
    std::fprintf(stderr, "move failed: %s\n", moved.error().Text().c_str());
    std::exit(1);
  }
  return {Millis(swapped - start), Millis(end - swapped)};
}

}  // namespace

int main(int argc, char** argv) {
  std::string work;
  if (argc > 1 && *argv[1] != '\0') {
    work = argv[1];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/move-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    work = pattern;
  }
  const int files = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
  const std::string dest = work + "/dest";
  std::filesystem::create_directories(dest);

  std::vector<double> swap_big, swap_small, removal, mv, rm;
  for (int round = 0; round < rounds; ++round) {
    MakeTree(work + "/mv-src", files);
    MakeTree(work + "/tree", files);
    MakeTree(dest + "/tree", files);
    // The peer for the swap: mv of a tree of the same shape within the volume.
    mv.push_back(TimeCommand({"mv", "-T", work + "/mv-src", work + "/mv-dst"}));
    // The peer for the removal: rm -rf of that tree. Which of the two removals
    // goes first alternates, so that neither always meets the busier journal.
    if (round % 2 == 1)
      rm.push_back(TimeCommand({"rm", "-rf", work + "/mv-dst"}));
    MovePhases big = TimeMove(work + "/tree", dest);
    swap_big.push_back(big.swap_ms);
    removal.push_back(big.removal_ms);
    if (round % 2 == 0)
      rm.push_back(TimeCommand({"rm", "-rf", work + "/mv-dst"}));

    // The same swap with a tree of 20 files shows whether it grows with size.
    MakeTree(work + "/tree", 20);
    swap_small.push_back(TimeMove(work + "/tree", dest).swap_ms);
  }
  std::filesystem::remove_all(dest);
  if (argc <= 1 || *argv[1] == '\0')
    std::filesystem::remove_all(work);

  const double swap_ms = Median(swap_big);
  const double removal_ms = Median(removal);
  std::printf("files %d, rounds %d, medians in ms\n", files, rounds);
  std::printf("swap (%d files)      %8.3f\n", files, swap_ms);
  std::printf("swap (20 files)      %8.3f\n", Median(swap_small));
  std::printf("mv -T (peer)         %8.3f\n", Median(mv));
  std::printf("removal of old tree  %8.3f\n", removal_ms);
  std::printf("rm -rf (peer)        %8.3f\n", Median(rm));
  std::printf("swap / mv            %8.3f\n", swap_ms / Median(mv));
  std::printf("removal / rm -rf     %8.3f  (bound 1.2)\n", removal_ms / Median(rm));
  return 0;
}
