/*
 * Handles paths as text. PathElements cuts a path at each "/", CleanPath rebuilds it from those
 * elements, and JoinPath and IsInsideFolder both rest on CleanPath. The elements are views into
 * the caller's text, so that text must outlive them.
 */
#include "common/path.h"

#include <vector>

namespace bz {

std::vector<std::string_view> PathElements(std::string_view path) {
  std::vector<std::string_view> elements;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos)
      slash = path.size();
    if (slash > pos)
      elements.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return elements;
}

std::string CleanPath(std::string_view path) {
  if (path.empty())
    return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> elements;
  for (std::string_view element : PathElements(path)) {
    if (element == ".")
      continue;
    if (element == "..") {
      // The list works as a stack: ".." takes off the folder before it. With none left, a relative
      // path keeps the "..", so "a/../../b" becomes "../b", while "/a/../../b" becomes "/b".
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
        continue;
      }
      if (rooted)
        continue;
    }
    elements.push_back(element);
  }
  std::string cleaned;
  cleaned.reserve(path.size());
  if (rooted)
    cleaned.push_back('/');
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0)
      cleaned.push_back('/');
    cleaned.append(elements[i]);
  }
  if (cleaned.empty())
    return ".";
  return cleaned;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  return JoinPath(std::span<const std::string_view>(parts.begin(), parts.size()));
}

std::string JoinPath(std::span<const std::string_view> parts) {
  std::string joined;
  bool started = false;
  for (std::string_view part : parts) {
    // A leading empty part would otherwise put "/" first and make a relative path rooted.
    if (!started && part.empty())
      continue;
    if (started)
      joined.push_back('/');
    joined.append(part);
    started = true;
  }
  if (!started)
    return {};
  return CleanPath(joined);
}

bool IsInsideFolder(std::string_view folder, std::string_view path) {
  if (folder.empty())
    return false;
  // The closing "/" keeps "/database" from counting as inside "/data".
  const std::string prefix = CleanPath(folder) + '/';
  const std::string cleaned = CleanPath(path);
  return cleaned.compare(0, prefix.size(), prefix) == 0;
}

std::string_view PathBelow(std::string_view cleaned_folder, std::string_view cleaned_path) {
  const std::size_t skip = cleaned_folder.size() + 1;
  // For two equal paths the start lies past the end, where substr would throw.
  return skip >= cleaned_path.size() ? std::string_view{} : cleaned_path.substr(skip);
}

}  // namespace bz
