// Whether the program on disk is newer than the one running: a package
// manager replaces a program by renaming a new file over its path (a running
// program cannot be written in place), so another file at the path the
// program was started from means another build has been installed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "common/unique_fd.h"

typedef struct _GFileMonitor GFileMonitor;

namespace bz {

// Which file: a path may name another one later.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class NewerInstall {
 public:
  // Calls `on_newer` once for each file that takes the place of `running` at
  // `path`, including one already there now; never for `running` itself.
  NewerInstall(std::string path, FileIdentity running, std::function<void()> on_newer);
  ~NewerInstall();
  NewerInstall(const NewerInstall&) = delete;
  NewerInstall& operator=(const NewerInstall&) = delete;

  const std::string& Path() const { return path_; }

 private:
  void Look();

  std::function<void()> on_newer_;
  std::string path_;
  const FileIdentity running_;
  // The last file offered, so that each is offered once; held open, so that
  // no later file can take its number.
  FileIdentity offered_;
  UniqueFd offered_fd_;
  GFileMonitor* monitor_ = nullptr;
};

// Watches the file this process was started from; none when it is not known.
std::unique_ptr<NewerInstall> WatchOwnProgram(std::function<void()> on_newer);

}  // namespace bz
