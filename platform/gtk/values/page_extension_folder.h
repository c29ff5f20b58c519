// Where the page extension is, for the engine to load into the page's process.
#pragma once

#include <optional>
#include <string>

namespace bz {

// The folder that holds the page extension and nothing else: the build's own
// for a developer build, else the one installed beside the program (relative
// to the folder of its executable) under this build's version. nullopt when
// there is none; the window then hands large texts in statements, as it does
// when an upgrade has taken the folder away under a running program.
std::optional<std::string> PageExtensionFolder();

}  // namespace bz
