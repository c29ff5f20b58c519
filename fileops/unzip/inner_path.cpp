/*
 * Turns an entry's name into its place below the data folder. InnerPathOf picks one of two rules
 * by whether the name holds the marker, and TargetPath then joins the result to the folder.
 * Neither checks that the target stays inside that folder; LookAhead::Plan does so afterwards.
 */
#include "fileops/unzip/inner_path.h"

#include "common/path.h"

namespace bz {

namespace {

constexpr std::string_view kAtMarker = "_at_";
constexpr std::string_view kDemo = "demo/";

std::string ElementList(std::string_view name) {
  std::string list = "[";
  for (char c : name)
    list.push_back(c == '/' ? ' ' : c);
  list.push_back(']');
  return list;
}

// The join of every element after the first: leading empty elements are
// skipped, and nothing but empty elements gives "".
std::string AfterFirstElement(std::string_view name) {
  std::size_t slash = name.find('/');
  if (slash == std::string_view::npos)
    return {};
  // Slashes are skipped before cleaning so that CleanPath gets a relative path:
  // "Tool_at_2//Contents/x" leaves "/Contents/x", then "Contents/x".
  std::string_view rest = name.substr(slash + 1);
  std::size_t start = rest.find_first_not_of('/');
  if (start == std::string_view::npos)
    return {};
  return CleanPath(rest.substr(start));
}

}  // namespace

std::string WithoutDemo(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t pos = 0;
  for (;;) {
    // The search resumes behind each match in `name`, not in `out`, so a "demo/" formed by a
    // removal stays: "dedemo/mo/x" gives "demo/x". A match may also end a longer element:
    // "mydemo/x" gives "myx".
    std::size_t found = name.find(kDemo, pos);
    if (found == std::string_view::npos)
      break;
    out.append(name.substr(pos, found - pos));
    pos = found + kDemo.size();
  }
  out.append(name.substr(pos));
  return out;
}

std::string_view ArchiveStem(std::string_view archive_name) {
  std::size_t last_slash = archive_name.rfind('/');
  std::size_t element_start = last_slash == std::string_view::npos ? 0 : last_slash + 1;
  // A dot before the last slash belongs to a folder, so "v1.2/tool" is returned whole, while
  // "tool.tar.gz" loses only ".gz". The result is a view into the argument and must not outlive
  // it.
  std::size_t dot = archive_name.rfind('.');
  if (dot == std::string_view::npos || dot < element_start)
    return archive_name;
  return archive_name.substr(0, dot);
}

InnerPath InnerPathOf(std::string_view entry_name, std::string_view archive_name) {
  InnerPath inner;
  // The marker counts anywhere in the name, not just in the element that is dropped: "x/a_at_b"
  // becomes "a_at_b".
  if (entry_name.find(kAtMarker) != std::string_view::npos) {
    inner.element_list = ElementList(entry_name);
    inner.path = AfterFirstElement(entry_name);
    return inner;
  }
  inner.path = JoinPath({ArchiveStem(archive_name), WithoutDemo(entry_name)});
  return inner;
}

std::string TargetPath(std::string_view data_folder, std::string_view inner_path) {
  if (inner_path.empty())
    return CleanPath(data_folder);
  return JoinPath({data_folder, inner_path});
}

}  // namespace bz
