// Commands of the tests' own making: small shell scripts in a temporary
// folder that is all of PATH while the object lives, so that no real browser,
// file manager or chooser ever starts. Each script records its arguments,
// then marks that it ran, then does what the test told it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/unit/test_support.h"

namespace bz::test {

class FakeCommands {
 public:
  FakeCommands() {
    const char* path = ::getenv("PATH");
    if (path != nullptr)
      saved_path_ = path;
    ::setenv("PATH", folder_.path().c_str(), 1);
  }
  ~FakeCommands() {
    if (saved_path_)
      ::setenv("PATH", saved_path_->c_str(), 1);
    else
      ::unsetenv("PATH");
  }
  FakeCommands(const FakeCommands&) = delete;
  FakeCommands& operator=(const FakeCommands&) = delete;

  const TempFolder& folder() const { return folder_; }

  // Writes the command `name` into the folder (or into `relative_folder`
  // beneath it); `body` is shell text run after the recording.
  std::string Add(std::string_view name,
                  std::string_view body,
                  std::string_view relative_folder = "",
                  mode_t mode = 0755) const {
    std::string relative = relative_folder.empty()
                               ? std::string(name)
                               : std::string(relative_folder) + "/" + std::string(name);
    std::string record = folder_.Path(std::string(name));
    std::string script = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record + ".args'\n: > '" +
                         record + ".done'\n" + std::string(body) + "\n";
    folder_.WriteFile(relative, script);
    ::chmod(folder_.Path(relative).c_str(), mode);
    return folder_.Path(relative);
  }

  bool Ran(std::string_view name) const { return folder_.Exists(std::string(name) + ".done"); }

  // Waits, for a bounded time, until `name` has recorded its arguments; for a
  // command that nobody waits for.
  bool WaitUntilRan(std::string_view name) const {
    return WaitForFile(std::string(name) + ".done");
  }

  // Waits, for a bounded time, until the file `relative` exists in the folder.
  bool WaitForFile(std::string_view relative) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!folder_.Exists(relative)) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The arguments `name` was given on its latest run.
  std::vector<std::string> Arguments(std::string_view name) const {
    std::string recorded = folder_.ReadFile(std::string(name) + ".args");
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t nul = recorded.find('\0'); nul != std::string::npos;
         nul = recorded.find('\0', start)) {
      arguments.push_back(recorded.substr(start, nul - start));
      start = nul + 1;
    }
    return arguments;
  }

 private:
  TempFolder folder_;
  std::optional<std::string> saved_path_;
};

}  // namespace bz::test
