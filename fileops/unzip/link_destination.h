// Whether a link entry, unpacked as it is, stays inside the folder it is
// unpacked into, whatever other links beside it lead to.
#pragma once

#include <string_view>

namespace bz {

// True when the link destination `destination`, made in the folder `folder`
// (below the root folder, "a/b", empty for the root itself), cannot lead out
// of the root: it is relative, its ".." elements all come first and climb
// no higher than the root. A ".." after another element is refused even
// where it would stay inside, since that element may itself be a link and
// ".." then climbs from wherever it leads.
bool LinkStaysBeneath(std::string_view destination, std::string_view folder);

}  // namespace bz
