#include "desktop/open_browser.h"

#include "bridge/sys_api.h"
#include "common/log_line.h"
#include "desktop/run_command.h"

namespace bz {

ErrorOr<void> DoOpenBrowser(const PlatformProfile& profile, std::string_view address) {
  const std::string_view arguments[] = {address};
  return StartCommand(profile.open_cmd, arguments);
}

// An address that cannot be handed on ends the program: one log line, then
// exit status 1 at once, with no statement and no closing of the window.
void SysAPI::OpenBrowser(std::string_view address) {
  if (auto started = DoOpenBrowser(CurrentProfile(), address); started.is_error())
    LogFatal(started.error().Text());
}

}  // namespace bz
