/*
 * Judges a link by its text alone, without touching the file system, by comparing its leading ".."
 * elements with the depth of its folder. In "a/b", "../../x" climbs 2 of 2 levels and passes;
 * "../../../x" does not.
 */
#include "fileops/unzip/link_destination.h"

#include <cstddef>

namespace bz {

namespace {

// The count of non-empty elements of a "/"-separated path.
std::size_t Depth(std::string_view path) {
  // "." and ".." would count as levels here, so the folder must already be clean. Repeated and
  // trailing slashes add nothing: "a//b/" is 2.
  std::size_t depth = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos)
      slash = path.size();
    if (slash > start)
      ++depth;
    start = slash + 1;
  }
  return depth;
}

}  // namespace

bool LinkStaysBeneath(std::string_view destination, std::string_view folder) {
  if (!destination.empty() && destination.front() == '/')
    return false;
  std::size_t climbs = 0;
  bool descended = false;
  std::size_t start = 0;
  while (start <= destination.size()) {
    std::size_t slash = destination.find('/', start);
    if (slash == std::string_view::npos)
      slash = destination.size();
    const std::string_view element = destination.substr(start, slash - start);
    start = slash + 1;
    if (element.empty() || element == ".")
      continue;
    if (element != "..") {
      descended = true;
      continue;
    }
    if (descended)
      return false;
    ++climbs;
  }
  return climbs <= Depth(folder);
}

}  // namespace bz
