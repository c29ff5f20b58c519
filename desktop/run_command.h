// Running a system command the way the desktop hand-offs need it: found
// through PATH, given its arguments one by one with no shell in between,
// with the process's environment, and with standard input, output and error
// on the null device unless the output is captured.
//
// Starting can fail (not found, not runnable); a started command can fail
// too (non-zero status, a signal). The first is the error of the ErrorOr,
// the second is told by CommandEnd.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/window/stop_flag.h"

namespace bz {

// The command to run for `name` with the directories of `path_list`, a PATH
// value: a name holding "/" is taken as it is; otherwise the entries are tried
// in order (an empty one is the current folder) and the first regular file
// with any execute bit wins. ENOENT when none does.
ErrorOr<std::string> FindCommand(std::string_view name, std::string_view path_list);

// How a waited-for command ended.
struct CommandEnd {
  int wait_status = 0;
  std::string output;  // standard output, when captured

  // Exited with status 0.
  bool Succeeded() const;
  // None when it succeeded; otherwise "<name> exited with status 3" or
  // "<name> ended by signal 9".
  ErrorOr<void> AsResult(std::string_view name) const;
};

enum class Output { kDiscard, kCapture };

// What a stop does to a command being waited for: end it (a dialog that must
// not outlive the program), or leave it running and stop waiting (a launcher
// whose file manager or browser is the user's).
enum class OnStop { kEndCommand, kStopWaiting };

// Runs `name` (looked up through the PATH of the environment) and waits for
// it to end. With Output::kCapture its standard output is read to the end
// into CommandEnd::output; the error is then also a failed read. Given a stop
// flag, a stop while the command runs does what `on_stop` says: EndCommand
// sends the command SIGTERM and waits for its end as before; with StopWaiting
// the run fails at once without the command's outcome.
ErrorOr<CommandEnd> RunCommand(std::string_view name,
                               std::span<const std::string_view> arguments,
                               Output output,
                               const StopFlag* stop = nullptr,
                               OnStop on_stop = OnStop::kEndCommand);

// Starts `name` and returns once it runs, without waiting for its end. The
// command is not a child of this process, so nothing is left to reap.
ErrorOr<void> StartCommand(std::string_view name, std::span<const std::string_view> arguments);

}  // namespace bz
