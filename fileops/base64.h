// The base64 decoder of data addresses: RFC 4648 with the standard alphabet
// and "=" padding, forgiving of line breaks and of spare low bits, and cut
// short at the first fault instead of failing as a whole.
//
// Carriage returns and line feeds are skipped wherever they stand, between
// "=" characters too. At the first fault (a character outside the alphabet, a
// misplaced or missing "=", a last group of fewer than four characters, text
// after the padding) decoding stops without complaint: the result holds the
// bytes of every complete group before the faulty one, and the correctly
// padded final group when the fault is only text behind it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace bz {

struct Base64Progress {
  std::size_t consumed = 0;  // payload bytes taken: whole groups with their line breaks
  std::size_t produced = 0;  // bytes written to the buffer
  bool finished = false;     // the payload's end or its first fault was reached
};

// Decodes the start of `payload` into `out` until the payload ends, a fault
// stops it, or `out` has no room for another group; go on with
// payload.substr(consumed). `out` must hold at least 4 bytes (a group of
// three is stored four bytes wide).
Base64Progress DecodeBase64Part(std::string_view payload, std::span<char> out);

// The whole payload decoded at once.
std::string DecodeBase64(std::string_view payload);

}  // namespace bz
