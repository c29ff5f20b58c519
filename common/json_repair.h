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

// Whether `text` holds a byte that no JSON text may hold raw and that the
// reader would not stop at by itself: NUL, which it takes for the end, and
// 0x1A to 0x1F, which its vector scan of strings passes over (it stops only
// below 0x1A). Such a text is never one JSON value.
bool HoldsBytesTheReaderMisses(std::string_view text);

// `text` itself when it needs no repair, else the repaired copy kept in `storage`.
std::string_view RepairJsonText(std::string_view text, std::string& storage);

}  // namespace bz
