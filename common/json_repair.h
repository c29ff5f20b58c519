// Making a text readable in place by a strict JSON reader without changing
// what a lenient one would read: each invalid UTF-8 byte becomes U+FFFD, and
// each escaped lone surrogate ("\ud800" with no partner) becomes "\ufffd".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bz {

// The spare capacity a text needs beyond its end to be read in place by the
// JSON reader, whose vector loads may reach that far past a closing quote.
inline constexpr std::size_t kJsonReadPadding = 16;

// Makes `buffer` hold `text` as the JSON reader may read it in place:
// repaired, with kJsonReadPadding bytes of spare capacity, and on the heap
// however short, so that views into it survive moving it. False, with
// `buffer` left as it was, when `text` holds a byte that no JSON text holds
// raw and that the reader would not stop at by itself: NUL, which it takes
// for the end, and 0x1A to 0x1F, which its vector scan of strings passes over.
bool MakeReadableInPlace(std::string_view text, std::string& buffer);

// The same for a text the caller owns, which is copied only to be repaired.
bool MakeReadableInPlace(std::string& text);

}  // namespace bz
