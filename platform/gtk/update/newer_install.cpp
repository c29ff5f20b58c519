#include "platform/gtk/update/newer_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <gio/gio.h>
#include <sys/stat.h>

#include <utility>

namespace bz {

NewerInstall::NewerInstall(std::string path, FileIdentity running, std::function<void()> on_newer)
    : on_newer_(std::move(on_newer)), path_(std::move(path)), running_(running), offered_(running) {
  // The folder is watched, not the file: the file watched would be the old
  // one, which a rename over it leaves unchanged.
  GFile* file = g_file_new_for_path(path_.c_str());
  GFile* parent = g_file_get_parent(file);
  g_object_unref(file);
  if (parent != nullptr) {
    monitor_ = g_file_monitor_directory(parent, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(parent);
  }
  if (monitor_ != nullptr)
    g_signal_connect_swapped(monitor_, "changed",
                             G_CALLBACK(+[](NewerInstall* self) { self->Look(); }), this);
  Look();
}

NewerInstall::~NewerInstall() {
  if (monitor_ != nullptr) {
    g_file_monitor_cancel(monitor_);
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_object_unref(monitor_);
  }
}

// Any change in the folder is judged by what is at the path now: a regular
// file other than the one running, and other than the one last offered.
void NewerInstall::Look() {
  UniqueFd file(open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat now {};
  if (file.get() < 0 || fstat(file.get(), &now) != 0 || !S_ISREG(now.st_mode))
    return;
  const FileIdentity there{now.st_dev, now.st_ino};
  if (there == running_ || there == offered_)
    return;
  offered_ = there;
  offered_fd_ = std::move(file);
  on_newer_();
}

// The link names the path as it was when the program started; once the file
// is replaced it names the old one with " (deleted)" appended, so it is read
// before anything can change.
std::unique_ptr<NewerInstall> WatchOwnProgram(std::function<void()> on_newer) {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  struct stat running {};
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer ||
      stat("/proc/self/exe", &running) != 0)
    return nullptr;
  return std::make_unique<NewerInstall>(std::string(buffer, static_cast<size_t>(length)),
                                        FileIdentity{running.st_dev, running.st_ino},
                                        std::move(on_newer));
}

}  // namespace bz
