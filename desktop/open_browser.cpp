/*
 * Judges an address by its scheme alone and, as a separate step, starts the profile's open command
 * with whatever address it is given.
 */
#include "desktop/open_browser.h"

#include "desktop/run_command.h"

namespace bz {

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsBrowserAddress(std::string_view address) {
  // A scheme is a letter, then letters, digits, "+", "-" and ".", then ":".
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAsciiLetter(address[0]))
    return false;
  const std::string_view scheme = address.substr(0, colon);
  for (char c : scheme) {
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return false;
  }
  if (scheme.size() == 4) {
    const std::string_view file = "file";
    bool is_file = true;
    for (std::size_t i = 0; i < file.size(); ++i)
      is_file = is_file && (scheme[i] | 0x20) == file[i];
    if (is_file)
      return false;
  }
  return true;
}

ErrorOr<void> OpenInBrowser(const PlatformProfile& profile, std::string_view address) {
  const std::string_view arguments[] = {address};
  return StartCommand(profile.open_cmd, arguments);
}

}  // namespace bz
