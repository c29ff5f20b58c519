// Which addresses a download may fetch: https anywhere, plain http only from
// this machine (the loopback names a start page may use), so that nothing a
// download brings was readable or changeable on the way. Redirects are held
// to the same rule.
#pragma once

#include <string_view>

namespace bz {

bool IsDownloadAddress(std::string_view url);

}  // namespace bz
