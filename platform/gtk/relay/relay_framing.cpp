/*
 * Parses the two forms in which a text's origin reaches the window: a head before a posted
 * message, and the address of a scheme request. Both go through the same checks of document name
 * and decimal number, so they obey one set of rules. A parse succeeds whole or gives nullopt, and
 * the views in a result point into the caller's input, which must outlive them.
 */
#include "platform/gtk/relay/relay_framing.h"

#include <algorithm>
#include <initializer_list>

namespace bz {

namespace {

// Fifteen digits reach at most 999,999,999,999,999, which is below 2^53, so exact as a script
// number, and cannot overflow the sum in ReadRelayNumber.
constexpr std::size_t kMostRelayNumberDigits = 15;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsDocumentName(std::string_view name) {
  return name.size() == kRelayDocumentNameLength &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); });
}

// The numbers of an address, each followed by "/" but the last.
bool ReadNumbers(std::string_view rest, std::initializer_list<std::uint64_t*> numbers) {
  std::size_t left = numbers.size();
  for (std::uint64_t* number : numbers) {
    // The last number takes all that is left, so one "/" too many fails as a non-digit: "7/5/0/2"
    // is read, "7/5/0/2/" is refused.
    const std::size_t slash = --left > 0 ? rest.find('/') : rest.size();
    if (slash == std::string_view::npos)
      return false;
    const std::optional<std::uint64_t> read = ReadRelayNumber(rest.substr(0, slash));
    if (!read)
      return false;
    *number = *read;
    rest.remove_prefix(std::min(rest.size(), slash + 1));
  }
  return true;
}

}  // namespace

std::optional<std::uint64_t> ReadRelayNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > kMostRelayNumberDigits ||
      (digits.size() > 1 && digits[0] == '0'))
    return std::nullopt;
  std::uint64_t number = 0;
  for (char c : digits) {
    if (!IsDigit(c))
      return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

std::optional<PostedHead> ReadPostedHead(std::string_view message) {
  // A head fits in 32 + 15 + 1 = 48 characters, so a long text without one is not searched to its
  // end.
  const std::string_view head =
      message.substr(0, kRelayDocumentNameLength + kMostRelayNumberDigits + 1);
  const std::size_t end = head.find(kRelayHeadEnd);
  if (end == std::string_view::npos || end < kRelayDocumentNameLength)
    return std::nullopt;
  const std::string_view document = head.substr(0, kRelayDocumentNameLength);
  if (!IsDocumentName(document))
    return std::nullopt;
  const std::optional<std::uint64_t> number =
      ReadRelayNumber(head.substr(kRelayDocumentNameLength, end - kRelayDocumentNameLength));
  if (!number)
    return std::nullopt;
  // For the number 7 the colon is at 33 and the text starts at 34.
  return PostedHead{document, *number, end + 1};
}

std::optional<TextPiece> ReadTextAddress(std::string_view address) {
  if (!address.starts_with(kRelayTextAddress))
    return std::nullopt;
  const std::string_view rest = address.substr(kRelayTextAddress.size());
  if (rest.size() <= kRelayDocumentNameLength + 1 || rest[kRelayDocumentNameLength] != '/')
    return std::nullopt;
  TextPiece text;
  text.document = rest.substr(0, kRelayDocumentNameLength);
  // Pieces count from 0, so piece >= pieces also refuses a count of zero.
  if (!IsDocumentName(text.document) ||
      !ReadNumbers(rest.substr(kRelayDocumentNameLength + 1),
                   {&text.number, &text.length, &text.piece, &text.pieces}) ||
      text.piece >= text.pieces || text.pieces > kMostRelayTextPieces)
    return std::nullopt;
  return text;
}

}  // namespace bz
