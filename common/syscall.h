// The thin system-call layer: each POSIX call wrapped once, returning an
// ErrorOr that names the call, its errno and the path. A path holding a NUL
// byte fails with EINVAL instead of being cut short by the kernel.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace bz::sys {

enum class Follow { Yes, No };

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
ErrorOr<void> RenameAt2(int old_dir_fd,
                        std::string_view old_path,
                        int new_dir_fd,
                        std::string_view new_path,
                        unsigned flags);
ErrorOr<std::size_t> Read(int fd, void* buffer, std::size_t size);
// Writes every byte or fails; a short write that makes no progress is ENOSPC.
ErrorOr<void> WriteAll(int fd, std::string_view data);
// Moves the file offset; gives the new offset.
ErrorOr<off_t> Seek(int fd, off_t offset, int whence);
ErrorOr<void> Truncate(int fd, off_t size);
// Reads to the end of the file; sizes the buffer from fstat when it can.
ErrorOr<std::string> ReadAll(int fd);
// Closes and reports the close's own failure (a delayed write error, for one).
ErrorOr<void> Close(UniqueFd fd);

}  // namespace bz::sys
