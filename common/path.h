// Lexical path handling: nothing here looks at the disk.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bz {

// The non-empty elements between the "/" of a path, in order.
std::vector<std::string_view> PathElements(std::string_view path);

// Runs of "/" become one, "." elements drop, ".." drops with the element
// before it (unless that is ".." too), ".." right after the root drops, a
// trailing "/" goes (except from "/" alone), and an empty result is ".".
std::string CleanPath(std::string_view path);

// Skips the leading empty parts, puts one "/" between the rest (empty middle
// parts included) and cleans the result; all parts empty gives "".
std::string JoinPath(std::initializer_list<std::string_view> parts);
std::string JoinPath(std::span<const std::string_view> parts);

// True when the cleaned `path` names something strictly inside `folder`:
// it begins with the cleaned folder followed by "/". An empty folder fails.
bool IsInsideFolder(std::string_view folder, std::string_view path);

// The part of a cleaned path below the cleaned folder, for a path that
// IsInsideFolder accepted ("a/b" for folder "/d" and path "/d/a/b").
std::string_view PathBelow(std::string_view cleaned_folder, std::string_view cleaned_path);

}  // namespace bz
