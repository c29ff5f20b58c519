// Where an archive entry lands: its path relative to the data folder, by the
// "_at_" rule or the "demo/" rule, and the cleaned target path from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bz {

struct InnerPath {
  std::string path;
  // For a name holding "_at_": its "/"-separated elements in list form,
  // "[Tool_at_2 Contents Info.plist]", which extraction writes to the log.
  std::optional<std::string> element_list;
};

// A name holding "_at_" loses its first element; any other name has each
// "demo/" taken out and goes below the archive name without its extension.
InnerPath InnerPathOf(std::string_view entry_name, std::string_view archive_name);

// `name` with every "demo/" removed in one pass from left to right.
std::string WithoutDemo(std::string_view name);

// The archive name without the extension of its last element.
std::string_view ArchiveStem(std::string_view archive_name);

// The data folder joined with the inner path and cleaned; an empty inner path
// gives the cleaned data folder itself.
std::string TargetPath(std::string_view data_folder, std::string_view inner_path);

}  // namespace bz
