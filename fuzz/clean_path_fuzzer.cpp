// Lexical splitting, cleaning and joining: the shape of every cleaned path, idempotence,
// and agreement with a reference written the other way round (one pass over
// the bytes with a write index, as Go's path.Clean does it), also for the
// containment check built on them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/path.h"
#include "fuzz/check.h"

namespace {

std::string ReferenceClean(std::string_view path) {
  if (path.empty())
    return ".";
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  std::size_t r = 0;
  std::size_t dotdot = 0;  // where backtracking must stop
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/')
          --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty())
          out.push_back('/');
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty()))
        out.push_back('/');
      for (; r < n && path[r] != '/'; ++r)
        out.push_back(path[r]);
    }
  }
  if (out.empty())
    return ".";
  return out;
}

std::vector<std::string_view> Elements(std::string_view path) {
  std::vector<std::string_view> elements;
  std::size_t pos = path.starts_with('/') ? 1 : 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos)
      slash = path.size();
    elements.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return elements;
}

void CheckCleanShape(const std::string& cleaned) {
  FUZZ_CHECK(!cleaned.empty());
  FUZZ_CHECK(cleaned.find("//") == std::string::npos);
  FUZZ_CHECK(cleaned.find("/./") == std::string::npos);
  FUZZ_CHECK(cleaned == "/" || !cleaned.ends_with('/'));
  if (cleaned == "." || cleaned == "/")
    return;
  const bool rooted = cleaned.starts_with('/');
  bool past_leading_dotdots = false;
  for (std::string_view element : Elements(cleaned)) {
    FUZZ_CHECK(!element.empty());
    FUZZ_CHECK(element != ".");
    if (element == "..") {
      FUZZ_CHECK(!rooted);
      FUZZ_CHECK(!past_leading_dotdots);
    } else {
      past_leading_dotdots = true;
    }
  }
}

// A join seen as its elements rather than as text: rooted when the first part
// that says anything is, then every part's elements in order, cleaned once.
std::string ReferenceJoin(const std::vector<std::string_view>& parts) {
  std::vector<std::string_view> elements;
  bool any = false;
  bool rooted = false;
  for (std::string_view part : parts) {
    if (part.empty())
      continue;
    if (!any)
      rooted = part.front() == '/';
    any = true;
    for (std::string_view element : Elements(part)) {
      if (!element.empty())
        elements.push_back(element);
    }
  }
  if (!any)
    return {};
  std::string path = rooted ? "/" : "";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0)
      path.push_back('/');
    path.append(elements[i]);
  }
  return ReferenceClean(path.empty() ? "." : path);
}

}  // namespace

// The input is a path; split at line feeds it is also the parts of a join and
// the folder and path of a containment check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string_view> non_empty;
  for (std::string_view element : Elements(input)) {
    if (!element.empty())
      non_empty.push_back(element);
  }
  FUZZ_CHECK(bz::PathElements(input) == non_empty);

  const std::string cleaned = bz::CleanPath(input);
  FUZZ_CHECK(cleaned == ReferenceClean(input));
  CheckCleanShape(cleaned);
  FUZZ_CHECK(bz::CleanPath(cleaned) == cleaned);

  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= input.size()) {
    std::size_t end = input.find('\n', pos);
    if (end == std::string_view::npos)
      end = input.size();
    parts.push_back(input.substr(pos, end - pos));
    pos = end + 1;
  }
  const std::string joined = bz::JoinPath(parts);
  FUZZ_CHECK(joined == ReferenceJoin(parts));
  if (!joined.empty()) {
    CheckCleanShape(joined);
    FUZZ_CHECK(bz::JoinPath({joined}) == joined);
  }

  if (parts.size() >= 2) {
    const std::string_view folder = parts[0];
    const std::string_view path = parts[1];
    const std::string clean_folder = ReferenceClean(folder);
    const std::string clean_path = ReferenceClean(path);
    const bool inside = !folder.empty() && clean_path.starts_with(clean_folder + "/");
    FUZZ_CHECK(bz::IsInsideFolder(folder, path) == inside);
    if (inside) {
      const std::string_view below = bz::PathBelow(clean_folder, clean_path);
      FUZZ_CHECK(!below.empty());
      FUZZ_CHECK(bz::JoinPath({clean_folder, below}) == clean_path);
    }
  }
  return 0;
}
