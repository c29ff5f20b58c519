#include "tests/unit/test_support.h"

#include <fcntl.h>
#include <stdlib.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bz::test {

void RecordingWindow::RunScheduled() {
  // A text being handled on the operation sequence hands its statements and
  // the end of its turn over later.
  scheduled_.RunUntilIdle([this] { return !Busy(); });
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bz-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; give the owner access again first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Path(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void TempFolder::WriteFile(std::string_view relative, std::string_view contents) const {
  std::filesystem::path file = Path(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string TempFolder::ReadFile(std::string_view relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool TempFolder::Exists(std::string_view relative) const {
  struct stat st {};
  return ::lstat(Path(relative).c_str(), &st) == 0;
}

DataFolderSession::DataFolderSession() {
  std::filesystem::create_directory(temp.Path("data"));
  record.FileData = "before";
}

bool RunWithoutOpenat2(const std::function<void()>& body) {
  bool filtered = false;
  std::thread thread([&] {
    // openat2 has one number on every architecture, so the filter need not
    // look at which one the call came from. A filter holds for the thread
    // that sets it (and threads it starts), not for the rest of the process.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      return;
    filtered = true;
    body();
  });
  thread.join();
  return filtered;
}

}  // namespace bz::test
