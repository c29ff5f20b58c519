// The base64 decoder of data addresses: RFC 4648 with the standard alphabet
// and "=" padding, forgiving of line breaks and of spare low bits, and cut
// short at the first fault instead of failing as a whole.
#pragma once

#include <string>
#include <string_view>

namespace bz {

// Decodes `payload`. Carriage returns and line feeds are skipped wherever they
// stand, between "=" characters too. At the first fault (a character outside
// the alphabet, a misplaced or missing "=", a last group of fewer than four
// characters, text after the padding) decoding stops without complaint: the
// result holds the bytes of every complete group before the faulty one, and
// the correctly padded final group when the fault is only text behind it.
std::string DecodeBase64(std::string_view payload);

}  // namespace bz
