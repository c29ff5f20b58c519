// Where the page extension is, for the engine to load into the page's process.
#pragma once

#include <optional>
#include <string>

namespace bz {

// The folder that holds the page extension and nothing else: the build's own
// for a developer build, else the one installed beside the program (relative
// to the folder of its executable). nullopt when there is none; the window
// then hands large texts in statements.
std::optional<std::string> PageExtensionFolder();

}  // namespace bz
