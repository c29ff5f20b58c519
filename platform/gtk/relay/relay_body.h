// The body of a request to the relay's scheme, read into one text.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>

namespace bz {

// Reads all of `body` into `text`. `expected` is the size the relay gave,
// which saves copying a text as it grows; memory is set aside only as the
// bytes come, at most twice what came and a read's worth, whatever it says.
bool ReadRelayBody(GInputStream* body, std::uint64_t expected, std::string& text, GError** error);

}  // namespace bz
