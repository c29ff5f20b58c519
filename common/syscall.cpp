/*
 * Wraps Linux system calls so that a failure comes back as an Error with the call's name and
 * errno, and a new descriptor comes back in a UniqueFd that owns it. Paths given as views are
 * copied into C strings first, and one holding a NUL is refused with EINVAL before the kernel sees
 * it. Calls that a signal can interrupt midway are repeated on EINTR. Descriptors are opened
 * close-on-exec, so a program started meanwhile by another thread does not inherit them. For child
 * processes, WaitEnded and WaitEndedOrWoken only notice the end, and WaitPid then reaps.
 */
#include "common/syscall.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <linux/capability.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

namespace bz::sys {

namespace {

// A C string of `path`, or nullopt when it holds a NUL and so cannot be named.
bool ToCString(std::string_view path, std::string& out) {
  // A C string ends at its first NUL, so "a", NUL, "b" would silently name the file "a".
  if (path.find('\0') != std::string_view::npos)
    return false;
  out.assign(path);
  return true;
}

}  // namespace

ErrorOr<UniqueFd> OpenAt(int dir_fd, std::string_view path, int flags, mode_t mode) {
  std::string c_path;
  if (!ToCString(path, c_path))
    return Error::FromSyscall("open", EINVAL, path);
  int fd;
  do {
    fd = ::openat(dir_fd, c_path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return Error::FromSyscall("open", errno, path);
  return UniqueFd(fd);
}

ErrorOr<UniqueFd> OpenAt2(int dir_fd,
                          std::string_view path,
                          int flags,
                          mode_t mode,
                          std::uint64_t resolve) {
  std::string c_path;
  if (!ToCString(path, c_path))
    return Error::FromSyscall("openat2", EINVAL, path);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = resolve;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir_fd, c_path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return Error::FromSyscall("openat2", errno, path);
  return UniqueFd(static_cast<int>(fd));
}

ErrorOr<struct stat> StatAt(int dir_fd, std::string_view path, Follow follow) {
  std::string c_path;
  const char* call = follow == Follow::kYes ? "stat" : "lstat";
  if (!ToCString(path, c_path))
    return Error::FromSyscall(call, EINVAL, path);
  struct stat st {};
  int flags = follow == Follow::kYes ? 0 : AT_SYMLINK_NOFOLLOW;
  // An empty path names nothing; this is the answer the kernel gives without AT_EMPTY_PATH.
  if (c_path.empty())
    return Error::FromSyscall(call, ENOENT, path);
  if (::fstatat(dir_fd, c_path.c_str(), &st, flags) != 0)
    return Error::FromSyscall(call, errno, path);
  return st;
}

ErrorOr<struct stat> Fstat(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return Error::FromSyscall("fstat", errno);
  return st;
}

ErrorOr<void> MkdirAt(int dir_fd, std::string_view path, mode_t mode) {
  std::string c_path;
  if (!ToCString(path, c_path))
    return Error::FromSyscall("mkdir", EINVAL, path);
  if (::mkdirat(dir_fd, c_path.c_str(), mode) != 0)
    return Error::FromSyscall("mkdir", errno, path);
  return {};
}

ErrorOr<void> UnlinkAt(int dir_fd, std::string_view path, int flags) {
  std::string c_path;
  // With AT_REMOVEDIR the call removes an empty folder, so the error is named after rmdir.
  const char* call = (flags & AT_REMOVEDIR) ? "rmdir" : "unlink";
  if (!ToCString(path, c_path))
    return Error::FromSyscall(call, EINVAL, path);
  if (::unlinkat(dir_fd, c_path.c_str(), flags) != 0)
    return Error::FromSyscall(call, errno, path);
  return {};
}

ErrorOr<void> SymlinkAt(std::string_view target, int dir_fd, std::string_view path) {
  std::string c_target, c_path;
  // The target is stored as text and need not exist; only the link's own path is resolved from
  // dir_fd.
  if (!ToCString(target, c_target) || !ToCString(path, c_path))
    return Error::FromSyscall("symlink", EINVAL, path);
  if (::symlinkat(c_target.c_str(), dir_fd, c_path.c_str()) != 0)
    return Error::FromSyscall("symlink", errno, path);
  return {};
}

// A failure carries the new path, even when the old one is at fault.
ErrorOr<void> LinkAt(int old_dir_fd,
                     std::string_view old_path,
                     int new_dir_fd,
                     std::string_view new_path,
                     int flags) {
  std::string c_old, c_new;
  if (!ToCString(old_path, c_old) || !ToCString(new_path, c_new))
    return Error::FromSyscall("link", EINVAL, new_path);
  if (::linkat(old_dir_fd, c_old.c_str(), new_dir_fd, c_new.c_str(), flags) != 0)
    return Error::FromSyscall("link", errno, new_path);
  return {};
}

ErrorOr<std::string> ReadLinkAt(int dir_fd, std::string_view path) {
  std::string c_path;
  if (!ToCString(path, c_path))
    return Error::FromSyscall("readlink", EINVAL, path);
  // readlink cuts a text that does not fit without saying so: a full
  // buffer is read again into one twice as large.
  std::string text(256, '\0');
  for (;;) {
    ssize_t length = ::readlinkat(dir_fd, c_path.c_str(), text.data(), text.size());
    if (length < 0)
      return Error::FromSyscall("readlink", errno, path);
    // A length equal to the buffer's may be a cut text, so only a shorter one is taken: a target
    // of exactly 256 bytes is read again with 512.
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

ErrorOr<void> RenameAt2(int old_dir_fd,
                        std::string_view old_path,
                        int new_dir_fd,
                        std::string_view new_path,
                        unsigned flags) {
  std::string c_old, c_new;
  if (!ToCString(old_path, c_old) || !ToCString(new_path, c_new))
    return Error::FromSyscall("rename", EINVAL, new_path);
  if (::renameat2(old_dir_fd, c_old.c_str(), new_dir_fd, c_new.c_str(), flags) != 0)
    return Error::FromSyscall("rename", errno, new_path);
  return {};
}

// May give fewer bytes than asked for; 0 means the end of the file. Callers that need all of it
// loop, as ReadAll does.
ErrorOr<std::size_t> Read(int fd, void* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0)
    return Error::FromSyscall("read", errno);
  return static_cast<std::size_t>(n);
}

ErrorOr<void> GetRandom(void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  // A large request can be cut short by a signal, so the loop goes on behind the bytes already
  // filled. With no flags the call waits until the kernel's generator is ready.
  while (size > 0) {
    ssize_t n = ::getrandom(bytes, size, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return Error::FromSyscall("getrandom", errno);
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

ErrorOr<UniqueFd> MemfdCreate(std::string_view name) {
  std::string c_name;
  if (!ToCString(name, c_name))
    return Error::FromSyscall("memfd_create", EINVAL, name);
  // Without MFD_ALLOW_SEALING the file starts out sealed against further seals, and AddSeals on it
  // would fail with EPERM.
  const int fd = ::memfd_create(c_name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0)
    return Error::FromSyscall("memfd_create", errno, name);
  return UniqueFd(fd);
}

ErrorOr<void> AddSeals(int fd, int seals) {
  // Seals are only ever added: the kernel has no call that takes one off again.
  if (::fcntl(fd, F_ADD_SEALS, seals) != 0)
    return Error::FromSyscall("fcntl", errno);
  return {};
}

std::size_t PageSize() {
  return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// `start` must lie on a PageSize() boundary, or madvise fails with EINVAL. The contents are lost:
// private anonymous pages read as zeros afterwards.
ErrorOr<void> DiscardPages(void* start, std::size_t length) {
  if (::madvise(start, length, MADV_DONTNEED) != 0)
    return Error::FromSyscall("madvise", errno);
  return {};
}

ErrorOr<void> LowerResourceLimit(int resource, rlim_t limit) {
  // Soft and hard limit go down together, so a process without CAP_SYS_RESOURCE cannot raise the
  // limit again.
  const struct rlimit lowered = {limit, limit};
  if (::setrlimit(static_cast<__rlimit_resource>(resource), &lowered) != 0)
    return Error::FromSyscall("setrlimit", errno);
  return {};
}

ErrorOr<void> DropCapability(int capability) {
  // Version 3 splits each 64-bit set into two 32-bit words, which is why `sets` is an array. The 0
  // means the calling thread, so other threads keep their capabilities.
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, sets) != 0)
    return Error::FromSyscall("capget", errno);
  // Capability 38, for example, is bit 6 of word 1.
  const std::size_t word = static_cast<std::size_t>(capability) / 32;
  const std::uint32_t bit = std::uint32_t{1} << (capability % 32);
  // A failed query, as on a kernel without ambient sets, gives -1 and counts as not ambient.
  const bool ambient = ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, capability, 0, 0) == 1;
  if ((sets[word].permitted & bit) == 0 && !ambient)
    return {};
  // Narrowing the bounding set takes CAP_SETPCAP. Without it the capability
  // still leaves the process's own sets; only a program it starts as root
  // could take it back.
  const bool may_bound = (sets[CAP_SETPCAP / 32].effective & (1u << (CAP_SETPCAP % 32))) != 0;
  // This has to come before the capset below: when the capability to drop is CAP_SETPCAP itself,
  // the right to narrow the bounding set goes with it.
  if (may_bound && ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) == 1 &&
      ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
    return Error::FromSyscall("prctl", errno);
  if (ambient && ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, capability, 0, 0) != 0)
    return Error::FromSyscall("prctl", errno);
  // capset replaces the sets as a whole, so the other bits go back as capget gave them.
  sets[word].effective &= ~bit;
  sets[word].permitted &= ~bit;
  sets[word].inheritable &= ~bit;
  if (::syscall(SYS_capset, &header, sets) != 0)
    return Error::FromSyscall("capset", errno);
  return {};
}

ErrorOr<UniqueFd> Duplicate(int fd) {
  // A plain dup would leave the copy open across exec. The copy shares its file offset with `fd`,
  // so a read or seek through one moves the other.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0)
    return Error::FromSyscall("fcntl", errno);
  return UniqueFd(copy);
}

ErrorOr<std::size_t> ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
  ssize_t n;
  do {
    // pread leaves the descriptor's own offset alone, so reads at different places do not disturb
    // one another.
    n = ::pread(fd, buffer, size, offset);
  } while (n < 0 && errno == EINTR);
  if (n < 0)
    return Error::FromSyscall("pread", errno);
  return static_cast<std::size_t>(n);
}

// A write may take only part of the data: after 4 of 10 bytes the loop goes on with the other 6.
// On failure the part already written stays written.
ErrorOr<void> WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return Error::FromSyscall("write", errno);
    // A write that takes nothing and reports no error would repeat forever, so it ends as a full
    // disk.
    if (n == 0)
      return Error::FromSyscall("write", ENOSPC);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Gives the new offset from the start of the file, whatever `whence` is; a pipe fails with ESPIPE.
ErrorOr<off_t> Seek(int fd, off_t offset, int whence) {
  off_t position = ::lseek(fd, offset, whence);
  if (position < 0)
    return Error::FromSyscall("lseek", errno);
  return position;
}

ErrorOr<void> Fsync(int fd) {
  int status;
  do {
    status = ::fsync(fd);
  } while (status != 0 && errno == EINTR);
  if (status != 0)
    return Error::FromSyscall("fsync", errno);
  return {};
}

ErrorOr<bool> TryLockFile(int fd) {
  // The zeroed fields matter: a start and length of 0 cover the whole file however it grows, and
  // F_OFD_SETLK requires a zero l_pid.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int status;
  do {
    // An open-file-description lock belongs to the open file, not the process. Closing another
    // descriptor of the same file does not lose it, as it would a classic fcntl lock, and it lasts
    // until the last duplicate of `fd` closes. A write lock needs `fd` open for writing.
    status = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (status != 0 && errno == EINTR);
  if (status == 0)
    return true;
  // Both codes mean that another holder has the lock, which is an answer and not a failure.
  if (errno == EAGAIN || errno == EACCES)
    return false;
  return Error::FromSyscall("fcntl", errno);
}

// A size beyond the end makes the file longer, and the added part reads as zeros.
ErrorOr<void> Truncate(int fd, off_t size) {
  int status;
  do {
    status = ::ftruncate(fd, size);
  } while (status != 0 && errno == EINTR);
  if (status != 0)
    return Error::FromSyscall("ftruncate", errno);
  return {};
}

ErrorOr<std::string> ReadAll(int fd) {
  auto st = TRY(Fstat(fd));
  std::string contents;
  std::size_t used = 0;
  // One allocation of the final size for a regular file; grow only for files
  // that change under us or report no size (procfs, pipes).
  std::size_t capacity = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 4096;
  // The extra byte leaves room for the read that finds the end: a file of 100 bytes gets 101, the
  // first read fills 100, and the next returns 0 without the buffer growing. Reading starts at the
  // descriptor's current offset.
  contents.resize(capacity);
  for (;;) {
    if (used == contents.size())
      contents.resize(contents.size() * 2);
    auto n = TRY(Read(fd, contents.data() + used, contents.size() - used));
    if (n == 0)
      break;
    used += n;
  }
  contents.resize(used);
  return contents;
}

ErrorOr<std::vector<FolderEntry>> ReadFolder(int fd, std::string_view path) {
  // fdopendir takes its descriptor over, and closedir closes it.
  int listing_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  // The listing runs on a duplicate, so the caller's `fd` stays open.
  if (listing_fd < 0)
    return Error::FromSyscall("fcntl", errno, path);
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    // Saved first, because close may change errno.
    int code = errno;
    ::close(listing_fd);
    return Error::FromSyscall("fdopendir", code, path);
  }
  // The listing starts where a reader of the shared open file left it.
  ::rewinddir(dir);
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      int code = errno;
      ::closedir(dir);
      if (code != 0)
        return Error::FromSyscall("readdir", code, path);
      return entries;
    }
    // This view points into the entry, which the next readdir may overwrite, so the name is copied
    // into the list. The type may be DT_UNKNOWN on file systems that do not report it.
    std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      entries.push_back({std::string(name), entry->d_type});
  }
}

ErrorOr<std::string> GetCwd() {
  std::string path(256, '\0');
  for (;;) {
    if (::getcwd(path.data(), path.size()) != nullptr) {
      // getcwd ends the path with a NUL, and the rest of the buffer is cut off.
      path.resize(std::char_traits<char>::length(path.data()));
      return path;
    }
    // ERANGE means that the buffer is too small; it doubles until the path fits.
    if (errno != ERANGE)
      return Error::FromSyscall("getcwd", errno);
    path.resize(path.size() * 2);
  }
}

ErrorOr<void> Close(UniqueFd fd) {
  if (!fd.valid())
    return {};
  // On Linux the descriptor is already gone when close reports EINTR. Closing it again could hit a
  // descriptor another thread has just opened under the same number.
  if (::close(fd.release()) != 0 && errno != EINTR)
    return Error::FromSyscall("close", errno);
  return {};
}

ErrorOr<std::pair<UniqueFd, UniqueFd>> Pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return Error::FromSyscall("pipe2", errno);
  // The first is the end to read from, the second the end to write to.
  return std::pair<UniqueFd, UniqueFd>(UniqueFd(fds[0]), UniqueFd(fds[1]));
}

ErrorOr<pid_t> PosixSpawn(const char* path,
                          const posix_spawn_file_actions_t* actions,
                          const posix_spawnattr_t* attributes,
                          char* const argv[],
                          char* const envp[]) {
  pid_t pid = -1;
  // posix_spawn reports its failure as the return value, errno untouched.
  int code = ::posix_spawn(&pid, path, actions, attributes, argv, envp);
  if (code != 0)
    return Error::FromSyscall("posix_spawn", code, path);
  return pid;
}

// Returns twice: 0 in the child, the child's id in the parent. If the process has other threads,
// the child may call only async-signal-safe functions until it execs.
ErrorOr<pid_t> Fork() {
  pid_t pid = ::fork();
  if (pid < 0)
    return Error::FromSyscall("fork", errno);
  return pid;
}

ErrorOr<void> WaitEnded(pid_t pid) {
  siginfo_t info{};
  int result;
  do {
    // WNOWAIT leaves the ended child unreaped, so its id cannot be taken by another process yet.
    // That gives the caller time for StopFlag::Forget before WaitPid frees the id.
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  if (result < 0)
    return Error::FromSyscall("waitid", errno);
  return {};
}

ErrorOr<bool> WaitEndedOrWoken(pid_t pid, int wake_fd) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Without a pidfd, as on a kernel that lacks them, only the child's end is waited for and
  // `wake_fd` goes unwatched.
  if (pidfd < 0) {
    TRY(WaitEnded(pid));
    return true;
  }
  UniqueFd child(pidfd);
  // A pidfd becomes readable when its process ends, and polling it does not reap the child.
  return WaitReadableOrWoken(child.get(), wake_fd);
}

ErrorOr<bool> WaitReadableOrWoken(int fd, int wake_fd) {
  pollfd watched[] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  int ready;
  do {
    // A negative `wake_fd` leaves only `fd` to wait for. There is no time limit.
    ready = ::poll(watched, wake_fd >= 0 ? 2 : 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0)
    return Error::FromSyscall("poll", errno);
  // True when `fd` has something to report, which includes a hang-up or an error, even if
  // `wake_fd` is ready too. False means that only the wake-up came.
  return watched[0].revents != 0;
}

ErrorOr<void> Terminate(pid_t pid) {
  // The id must belong to a child not yet reaped, or the signal could reach another process.
  if (::kill(pid, SIGTERM) < 0)
    return Error::FromSyscall("kill", errno);
  return {};
}

// Reaps the child, after which its id may be used again. The result is the raw wait status, to be
// taken apart with WIFEXITED and its kin, not an exit code.
ErrorOr<int> WaitPid(pid_t pid) {
  int status = 0;
  pid_t ended;
  do {
    ended = ::waitpid(pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  if (ended < 0)
    return Error::FromSyscall("waitpid", errno);
  return status;
}

}  // namespace bz::sys
