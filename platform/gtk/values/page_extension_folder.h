// Where the page extension is, for the engine to load into the page's process.
#pragma once

#include <string>

namespace bz {

struct PageExtensionPlace {
  // The folder that holds the page extension and nothing else: the build's
  // own for a developer build, else the one installed beside the program
  // (relative to the folder of its executable) under this build's version;
  // empty when the program's own path is unknown.
  std::string folder;
  // Whether the page extension is there. An upgrade takes the folder away
  // under a running program; the window then hands large texts another way.
  bool present = false;
};

PageExtensionPlace FindPageExtension();

}  // namespace bz
