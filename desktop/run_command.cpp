#include "desktop/run_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
#include <vector>

#include "common/local_time_zone.h"
#include "common/syscall.h"

namespace bz {

namespace {

constexpr const char* kNullDevice = "/dev/null";

bool IsRunnableFile(const std::string& path) {
  auto st = sys::StatAt(AT_FDCWD, path, sys::Follow::kYes);
  return !st.is_error() && S_ISREG(st->st_mode) && (st->st_mode & 0111) != 0;
}

// An unset PATH lists no folder, like an empty one: nothing is run from the
// current folder unless PATH says so.
std::string_view EnvironmentPath() {
  const char* path = ::getenv("PATH");
  return path == nullptr ? std::string_view{} : std::string_view(path);
}

// Everything posix_spawn needs, prepared before any child exists so that a
// forked child only has to make the call.
class SpawnPlan {
 public:
  SpawnPlan() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnPlan() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  // `output_fd` becomes the command's standard output; -1 for the null device.
  ErrorOr<void> Prepare(std::string path,
                        std::string_view name,
                        std::span<const std::string_view> arguments,
                        int output_fd) {
    path_ = std::move(path);
    strings_.emplace_back(name);
    strings_.insert(strings_.end(), arguments.begin(), arguments.end());
    for (std::string& text : strings_) {
      // An argument cannot carry a NUL byte to the command; cutting it short
      // there would run the command on some other text.
      if (text.find('\0') != std::string::npos)
        return Error::FromSyscall("posix_spawn", EINVAL, path_);
      argv_.push_back(text.data());
    }
    argv_.push_back(nullptr);
    // The environment the program was started with: without the TZ it
    // pinned for itself, which a command would otherwise keep for good.
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!TimeZonePinnedHere() || std::string_view(*entry).substr(0, 3) != "TZ=")
        envp_.push_back(*entry);
    }
    envp_.push_back(nullptr);

    int code =
        ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, kNullDevice, O_RDONLY, 0);
    if (code == 0) {
      code = output_fd < 0
                 ? ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, kNullDevice,
                                                      O_WRONLY, 0)
                 : ::posix_spawn_file_actions_adddup2(&actions_, output_fd, STDOUT_FILENO);
    }
    if (code == 0)
      code = ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, kNullDevice, O_WRONLY, 0);

    // The command starts with no signal blocked and every signal at its
    // default, whatever this process or its libraries chose for themselves.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::sigdelset(&all, SIGKILL);
    ::sigdelset(&all, SIGSTOP);
    if (code == 0)
      code = ::posix_spawnattr_setsigmask(&attributes_, &none);
    if (code == 0)
      code = ::posix_spawnattr_setsigdefault(&attributes_, &all);
    if (code == 0)
      code =
          ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (code != 0)
      return Error::FromSyscall("posix_spawn setup", code, path_);
    return {};
  }

  const std::string& path() const { return path_; }

  ErrorOr<pid_t> Spawn() const {
    return sys::PosixSpawn(path_.c_str(), &actions_, &attributes_, argv_.data(), envp_.data());
  }

  // The same call for a forked child: no allocation, the error number as result.
  int SpawnInChild() const {
    pid_t pid;
    return ::posix_spawn(&pid, path_.c_str(), &actions_, &attributes_, argv_.data(), envp_.data());
  }

 private:
  std::string path_;
  std::vector<std::string> strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

ErrorOr<std::string> FindCommand(std::string_view name, std::string_view path_list) {
  if (name.find('/') != std::string_view::npos)
    return std::string(name);
  std::size_t pos = 0;
  while (!path_list.empty() && pos <= path_list.size()) {
    std::size_t colon = path_list.find(':', pos);
    if (colon == std::string_view::npos)
      colon = path_list.size();
    std::string_view folder = path_list.substr(pos, colon - pos);
    pos = colon + 1;
    std::string candidate = folder.empty() ? "." : std::string(folder);
    candidate += '/';
    candidate += name;
    if (IsRunnableFile(candidate))
      return candidate;
  }
  return Error::FromSyscall("lookup in PATH", ENOENT, name);
}

bool CommandEnd::Succeeded() const {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

ErrorOr<void> CommandEnd::AsResult(std::string_view name) const {
  if (Succeeded())
    return {};
  std::string text(name);
  if (WIFSIGNALED(wait_status))
    text += " ended by signal " + std::to_string(WTERMSIG(wait_status));
  else
    text += " exited with status " + std::to_string(WEXITSTATUS(wait_status));
  return Error::FromText(std::move(text));
}

namespace {

// Reads the command's output to its end. When `wake_fd` becomes readable
// first, `on_wake` says whether to read on (without waking again) or to
// leave the rest unread.
ErrorOr<std::string> ReadOutput(int fd, int wake_fd, const std::function<bool()>& on_wake) {
  std::string text;
  char buffer[4096];
  for (;;) {
    if (wake_fd >= 0 && !TRY(sys::WaitReadableOrWoken(fd, wake_fd))) {
      wake_fd = -1;
      if (!on_wake())
        return text;
    }
    const std::size_t n = TRY(sys::Read(fd, buffer, sizeof buffer));
    if (n == 0)
      return text;
    text.append(buffer, n);
  }
}

// A command started with its output on the null device or in a pipe.
struct Started {
  pid_t pid;
  UniqueFd output;  // the pipe's read end, when captured
};

ErrorOr<Started> Spawn(std::string_view name,
                       std::span<const std::string_view> arguments,
                       Output output) {
  auto path = TRY(FindCommand(name, EnvironmentPath()));
  UniqueFd read_end;
  UniqueFd write_end;
  if (output == Output::kCapture) {
    auto pipe = TRY(sys::Pipe());
    read_end = std::move(pipe.first);
    write_end = std::move(pipe.second);
  }
  SpawnPlan plan;
  TRY(plan.Prepare(std::move(path), name, arguments, write_end.get()));
  const pid_t pid = TRY(plan.Spawn());
  // Only the command may hold the write end now, so the read sees its end.
  return Started{pid, std::move(read_end)};
}

// What a stop does to a command that is waited for. Until the command is
// reaped, its id stays its own, so a stop can end it without ever signalling
// a process that took the id over.
class StopWhileWaiting {
 public:
  StopWhileWaiting(pid_t pid, const StopFlag* stop, OnStop on_stop)
      : pid_(pid), wake_fd_(stop != nullptr ? stop->wake_fd() : -1), on_stop_(on_stop) {}

  int wake_fd() const { return wake_fd_; }

  // A stop seen: whether to go on waiting (for the end of the command the
  // stop has just ended).
  bool Seen() {
    seen_ = true;
    if (on_stop_ == OnStop::kStopWaiting)
      return false;
    (void)sys::Terminate(pid_);
    return true;
  }

  // Until the command ends or a stop comes; the command may run on after
  // closing its output.
  void WaitForEnd() {
    if (wake_fd_ < 0 || seen_)
      return;
    auto ended = sys::WaitEndedOrWoken(pid_, wake_fd_);
    if (!ended.is_error() && !*ended)
      (void)Seen();
  }

  bool LeftRunning() const { return seen_ && on_stop_ == OnStop::kStopWaiting; }

 private:
  const pid_t pid_;
  const int wake_fd_;
  const OnStop on_stop_;
  bool seen_ = false;
};

}  // namespace

ErrorOr<CommandEnd> RunCommand(std::string_view name,
                               std::span<const std::string_view> arguments,
                               Output output,
                               const StopFlag* stop,
                               OnStop on_stop) {
  Started started = TRY(Spawn(name, arguments, output));
  StopWhileWaiting stopping(started.pid, stop, on_stop);

  CommandEnd end;
  ErrorOr<void> read_result;
  if (started.output.valid()) {
    auto text =
        ReadOutput(started.output.get(), stopping.wake_fd(), [&] { return stopping.Seen(); });
    if (text.is_error())
      read_result = text.error();
    else
      end.output = text.release_value();
    started.output.Reset();
  }
  // Waited for even when the read failed, so that no child is left behind.
  stopping.WaitForEnd();
  if (stopping.LeftRunning()) {
    // Left unreaped: it ends after this process does and init reaps it.
    return Error::FromText(std::string(name) + " left running: the window has gone");
  }
  auto status = sys::WaitPid(started.pid);
  if (read_result.is_error())
    return read_result.error();
  if (status.is_error())
    return status.error();
  end.wait_status = *status;
  return end;
}

ErrorOr<void> StartCommand(std::string_view name, std::span<const std::string_view> arguments) {
  auto path = TRY(FindCommand(name, EnvironmentPath()));
  SpawnPlan plan;
  TRY(plan.Prepare(std::move(path), name, arguments, -1));

  // A child that nobody waits for stays a zombie until this process ends. So
  // a short-lived intermediate child starts the command and exits at once
  // with posix_spawn's result; waiting for it takes no time, and the command,
  // orphaned, is reaped by init (or the nearest subreaper) when it ends.
  auto intermediate = TRY(sys::Fork());
  if (intermediate == 0) {
    // Only the forking thread lives on in the copy of a process whose
    // libraries may run threads: make no call but these two.
    ::_exit(plan.SpawnInChild());
  }
  auto status = TRY(sys::WaitPid(intermediate));
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0)
      return {};
    return Error::FromSyscall("posix_spawn", WEXITSTATUS(status), plan.path());
  }
  return Error::FromText("the starter of " + std::string(name) + " ended by signal " +
                         std::to_string(WTERMSIG(status)));
}

}  // namespace bz
