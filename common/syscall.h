// The thin system-call layer: each POSIX call wrapped once, returning an
// ErrorOr that names the call, its errno and the path. A path holding a NUL
// byte fails with EINVAL instead of being cut short by the kernel.
#pragma once

#include <spawn.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace bz::sys {

enum class Follow { kYes, kNo };

ErrorOr<UniqueFd> OpenAt(int dir_fd, std::string_view path, int flags, mode_t mode = 0);
// openat2 with the given RESOLVE_* flags; ENOSYS where the kernel lacks it.
ErrorOr<UniqueFd> OpenAt2(int dir_fd,
                          std::string_view path,
                          int flags,
                          mode_t mode,
                          std::uint64_t resolve);
ErrorOr<struct stat> StatAt(int dir_fd, std::string_view path, Follow follow);
ErrorOr<struct stat> Fstat(int fd);
ErrorOr<void> MkdirAt(int dir_fd, std::string_view path, mode_t mode);
ErrorOr<void> UnlinkAt(int dir_fd, std::string_view path, int flags);
ErrorOr<void> SymlinkAt(std::string_view target, int dir_fd, std::string_view path);
ErrorOr<void> LinkAt(int old_dir_fd,
                     std::string_view old_path,
                     int new_dir_fd,
                     std::string_view new_path,
                     int flags);
// The text of the symbolic link `path`; EINVAL when it is not a link.
ErrorOr<std::string> ReadLinkAt(int dir_fd, std::string_view path);
ErrorOr<void> RenameAt2(int old_dir_fd,
                        std::string_view old_path,
                        int new_dir_fd,
                        std::string_view new_path,
                        unsigned flags);
// A second descriptor of the same open file, closed on exec.
ErrorOr<UniqueFd> Duplicate(int fd);
ErrorOr<std::size_t> Read(int fd, void* buffer, std::size_t size);
// Reads at `offset` without moving the file offset.
ErrorOr<std::size_t> ReadAt(int fd, void* buffer, std::size_t size, off_t offset);
// Writes every byte or fails; a short write that makes no progress is ENOSPC.
ErrorOr<void> WriteAll(int fd, std::string_view data);
// Moves the file offset; gives the new offset.
ErrorOr<off_t> Seek(int fd, off_t offset, int whence);
ErrorOr<void> Truncate(int fd, off_t size);
// Flushes the file's data and size to the disk (fsync).
ErrorOr<void> Fsync(int fd);
// Takes a write lock on the whole file for the open file description of
// `fd` (an OFD lock: held until every descriptor of it is closed, and seen
// by other descriptions in this process too); false when another holds one.
ErrorOr<bool> TryLockFile(int fd);
// Reads to the end of the file; sizes the buffer from fstat when it can.
ErrorOr<std::string> ReadAll(int fd);
// The process's working folder, as an absolute path.
ErrorOr<std::string> GetCwd();
// Fills `buffer` from the kernel's random source, for secrets.
ErrorOr<void> GetRandom(void* buffer, std::size_t size);
// A new anonymous file in memory (memfd_create), which may be sealed.
ErrorOr<UniqueFd> MemfdCreate(std::string_view name);
// Seals the memory file `fd` against the changes `seals` name (F_SEAL_*).
ErrorOr<void> AddSeals(int fd, int seals);
// The size of a page of memory.
std::size_t PageSize();
// Tells the kernel that the pages of [start, start + length) are no longer
// needed (MADV_DONTNEED): they go back to the system now, and read as zeros
// if touched again. `start` must be page-aligned.
ErrorOr<void> DiscardPages(void* start, std::size_t length);
// Lowers both the soft and the hard limit on `resource` to `limit`.
ErrorOr<void> LowerResourceLimit(int resource, rlim_t limit);
// Gives up `capability` for good when the process holds it: from its
// effective, permitted, inheritable and ambient sets, and from the bounding
// set, without which a program it starts as root would hold it again.
ErrorOr<void> DropCapability(int capability);

struct FolderEntry {
  std::string name;
  unsigned char type;  // readdir's d_type: DT_DIR, DT_REG, ... or DT_UNKNOWN
};
// The entries of the open folder `fd`, "." and ".." left out, in the order
// the file system gives them. They are read through a descriptor of their
// own, so `fd` stays the caller's as it was; `path` names the folder in a
// failure, a failing readdir included.
ErrorOr<std::vector<FolderEntry>> ReadFolder(int fd, std::string_view path = {});
// Closes and reports the close's own failure (a delayed write error, for one).
ErrorOr<void> Close(UniqueFd fd);

// A pipe whose ends both close on exec: first reads, second writes.
ErrorOr<std::pair<UniqueFd, UniqueFd>> Pipe();
// posix_spawn of `path` as it is (no PATH search); gives the child's id.
// `argv` and `envp` end with a null pointer.
ErrorOr<pid_t> PosixSpawn(const char* path,
                          const posix_spawn_file_actions_t* actions,
                          const posix_spawnattr_t* attributes,
                          char* const argv[],
                          char* const envp[]);
ErrorOr<pid_t> Fork();
// Waits for the child `pid` to end, retried on EINTR; gives its wait status.
ErrorOr<int> WaitPid(pid_t pid);
// Waits for the child `pid` to end and leaves it unreaped, so its id stays
// its own until WaitPid; retried on EINTR.
ErrorOr<void> WaitEnded(pid_t pid);
// Waits until the child `pid` has ended (left unreaped: true) or `wake_fd`
// is readable (false), whichever comes first. Where the kernel has no
// pidfd_open, waits for the end alone.
ErrorOr<bool> WaitEndedOrWoken(pid_t pid, int wake_fd);
// Waits until `fd` can be read without blocking, its end included (true), or
// `wake_fd` is readable (false), whichever comes first; -1 for `wake_fd`
// waits for `fd` alone. Retried on EINTR.
ErrorOr<bool> WaitReadableOrWoken(int fd, int wake_fd);
// Sends SIGTERM to the child `pid`, which must not have been reaped yet, so
// that the id is still its own.
ErrorOr<void> Terminate(pid_t pid);

}  // namespace bz::sys
