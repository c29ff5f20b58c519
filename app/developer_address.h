// The start address that the developer program takes from its command line.
// The page it names gets the whole bridge to the disk, so only an https page,
// or one on this machine's loopback, is accepted.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace bz {

// Gives `address` back when it is an https address with a host, or an http
// address whose host is 127.x.x.x, localhost or [::1]; an error telling why
// otherwise. An address with user information ("user@host"), blanks, control
// characters or backslashes is refused, so that no reading of it by the web
// engine can name a host other than the one checked here.
ErrorOr<std::string> CheckDeveloperAddress(std::string_view address);

}  // namespace bz
