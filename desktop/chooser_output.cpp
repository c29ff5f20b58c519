/*
 * Trims what the chooser printed and reads the rest by the profile's rule; blank output is an
 * error whatever the rule.
 */
#include "desktop/chooser_output.h"

#include <vector>

#include "common/path.h"

namespace bz {

namespace {

std::string_view TrimWhiteSpace(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos)
    return {};
  // Cannot be npos, since a character other than white space was found above.
  std::size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

// The first piece before a ":" names the volume; the rest are the folders.
std::string VolumeColonToPath(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t colon = text.find(':');
  while (colon != std::string_view::npos) {
    std::size_t next = text.find(':', colon + 1);
    // The last piece runs to the end of the text. "Disk:Users:me:" gives "Users", "me" and an
    // empty piece, because substr accepts a start equal to the size.
    std::size_t end = next == std::string_view::npos ? text.size() : next;
    pieces.push_back(text.substr(colon + 1, end - colon - 1));
    colon = next;
  }
  std::string path = "/";
  path += JoinPath(pieces);
  return path;
}

}  // namespace

ErrorOr<std::string> ChooserOutputToPath(ChooserOutput rule, std::string_view output) {
  std::string_view text = TrimWhiteSpace(output);
  if (text.empty())
    return Error::FromText("the chooser printed no folder");
  switch (rule) {
    case ChooserOutput::kVolumeColonPath:
      return VolumeColonToPath(text);
    case ChooserOutput::kAbsolutePath:
      if (text.front() != '/')
        return Error::FromText("the chooser printed no absolute path");
      return CleanPath(text);
  }
  // Reached only when the value of `rule` is none of the cases above.
  return Error::FromText("unknown chooser output rule");
}

}  // namespace bz
