// Extraction of any archive: each input is saved as pack.zip in a fresh data
// folder inside a sandbox folder and unpacked, with one thread and with four,
// which must give the same outcome and data folder. Whatever the archive holds
// (names with "..", "_at_", links relative or absolute, links followed by
// entries through them), nothing outside the data folder may change: the
// sandbox's other contents are compared with how they were before, as is a
// canary beside it that absolute links in the seeds aim at. Crashes and hangs
// (libFuzzer's -timeout) fail too.
//
// The sandbox has a fixed path so that seeds can name it; one unzip fuzzer
// runs at a time, guarded by a lock.
#include <fcntl.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "fileops/unzip/unzip_file.h"
#include "fuzz/check.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLock = "/tmp/bz-fuzz-unzip.lock";
const fs::path kSandbox = "/tmp/bz-fuzz-unzip";
const fs::path kData = kSandbox / "data";

// What a path is, as far as a write through it would change it.
struct Entry {
  fs::file_type type;
  fs::perms permissions;
  std::string contents;  // a file's bytes or a link's destination
  bool operator==(const Entry&) const = default;
};

using Snapshot = std::map<std::string, Entry>;

Snapshot Take(const fs::path& root, const fs::path& skip) {
  Snapshot snapshot;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    if (path == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_status status = fs::symlink_status(path);
    Entry entry{status.type(), status.permissions(), {}};
    if (status.type() == fs::file_type::symlink) {
      entry.contents = fs::read_symlink(path).string();
    } else if (status.type() == fs::file_type::regular) {
      std::ifstream in(path, std::ios::binary);
      entry.contents.assign(std::istreambuf_iterator<char>(in), {});
    }
    snapshot.emplace(path.string(), std::move(entry));
  }
  FUZZ_CHECK(!error);
  return snapshot;
}

void WriteFile(const fs::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  FUZZ_CHECK(out.good());
}

// The sandbox's state outside the data folder, taken once it is set up.
const Snapshot& Before() {
  static const Snapshot before = [] {
    const int lock = open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
      std::fprintf(stderr, "unzip fuzzer: %s is held; another one runs\n", kLock);
      std::exit(1);
    }
    // The lock stays held until the process ends.
    fs::remove_all(kSandbox);
    fs::create_directories(kData);
    WriteFile(kSandbox / "outside.txt", "outside\n");
    fs::create_directories(kSandbox / "pack");  // the archive's folder, but beside the data folder
    WriteFile(kSandbox / "pack" / "keep.txt", "keep\n");
    fs::create_directories(kSandbox / "empty");
    fs::create_symlink("outside.txt", kSandbox / "link-to-outside");
    return Take(kSandbox, kData);
  }();
  return before;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Snapshot& before = Before();
  umask(022);
  // Once with one thread and once with several: success or failure are both
  // fine, but they must agree, and leave the same data folder.
  bool failed[2];
  Snapshot unpacked[2];
  for (int run = 0; run < 2; ++run) {
    fs::remove_all(kData);
    fs::create_directories(kData);
    WriteFile(kData / "pack.zip", std::string_view(reinterpret_cast<const char*>(data), size));
    failed[run] = bz::DoUnzip(kData.string() + "/", "pack.zip", run == 0 ? 1 : 4).is_error();
    FUZZ_CHECK(Take(kSandbox, kData) == before);
    unpacked[run] = Take(kData, {});
  }
  FUZZ_CHECK(failed[0] == failed[1]);
  FUZZ_CHECK(unpacked[0] == unpacked[1]);
  return 0;
}
