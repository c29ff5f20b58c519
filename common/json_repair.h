// Making a text readable by a strict JSON reader without changing what a
// lenient one would read: each invalid UTF-8 byte becomes U+FFFD, and each
// escaped lone surrogate ("\ud800" with no partner) becomes "\ufffd".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bz {

// The spare capacity a text needs beyond its end to be read in place by the
// JSON reader, whose vector loads may reach that far past a closing quote.
inline constexpr std::size_t kJsonReadPadding = 16;

// `text` itself when it needs no repair, else the repaired copy kept in `storage`.
std::string_view RepairJsonText(std::string_view text, std::string& storage);

}  // namespace bz
