// How the relay in the page frames what it sends the window: every text goes
// with the relay's name of the document that posted it and its number there,
// either ahead of the text in a script message or in the address of a
// request to the window's private scheme. The relay's script writes these
// forms; the window reads them here alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bz {

// The window's private scheme.
inline constexpr const char* kRelayScheme = "brenikzarp-relay";
// The address under which the relay sends the pieces of a text.
inline constexpr std::string_view kRelayTextAddress = "brenikzarp-relay://text/";
// The relay's name of a document: random lower-case hexadecimal digits.
inline constexpr std::size_t kRelayDocumentNameLength = 32;
// What ends the head of a posted text.
inline constexpr char kRelayHeadEnd = ':';
// The most pieces one text is sent in by the scheme.
inline constexpr std::uint64_t kMostRelayTextPieces = 1 << 16;

// A number the relay wrote in an address or ahead of a posted text: decimal,
// no leading zero, at most 15 digits (the relay counts in script numbers).
std::optional<std::uint64_t> ReadRelayNumber(std::string_view digits);

// The head of a posted text: the document's name, the text's number, ":".
struct PostedHead {
  std::string_view document;
  std::uint64_t number = 0;
  // Where the text starts in the message.
  std::size_t text_start = 0;
};

// The head of `message`, a script message the relay posted; nullopt when it
// has none.
std::optional<PostedHead> ReadPostedHead(std::string_view message);

// A piece of a text sent by the scheme, as its address names it: after
// kRelayTextAddress, the document's name, the text's number, the piece's
// length in UTF-16 code units (its size in bytes when it is ASCII, as the
// engine sends no Content-Length), the piece's number and how many pieces
// the text has, each but the last followed by "/".
struct TextPiece {
  std::string_view document;
  std::uint64_t number = 0;
  std::uint64_t length = 0;
  std::uint64_t piece = 0;
  std::uint64_t pieces = 0;
};

// The piece `address` names; nullopt for any other address.
std::optional<TextPiece> ReadTextAddress(std::string_view address);

}  // namespace bz
