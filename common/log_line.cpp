#include "common/log_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/syscall.h"

namespace bz {

void LogLine(std::string_view text) {
  // The local time zone is taken once per process; localtime_r then
  // converts with it and never looks at the zone file again.
  static const bool zone_taken = (::tzset(), true);
  (void)zone_taken;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  int length =
      std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line(stamp, static_cast<std::size_t>(length));
  line.append(text);
  line.push_back('\n');
  // One write per line, so lines from elsewhere in the process never interleave.
  (void)sys::WriteAll(STDERR_FILENO, line);
}

std::string FailureText(std::string_view what, const Error& error) {
  std::string text = "can't ";
  text.append(what);
  text.append(": ");
  text.append(error.code() != 0 ? std::strerror(error.code()) : error.call());
  return text;
}

void LogFailure(std::string_view what, const Error& error) {
  LogLine(FailureText(what, error));
}

void LogFatal(std::string_view text) {
  LogLine(text);
  ::_exit(1);
}

}  // namespace bz
