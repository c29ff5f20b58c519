// The headless host's window: the page is standard input and output. Each
// input line is one JSON value (a string is a posted text; any other value is
// dropped like a posted non-text); each call the program makes on its window
// is written as one JSON line: {"create":…}, {"title":…} or {"eval":…}, and
// why a call failed as {"failure":{"call":…,"reason":…}}, which is no statement.
#pragma once

#include <memory>

#include "common/window/window.h"

namespace bz {

std::unique_ptr<Window> CreateHeadlessWindow(const WindowSettings& settings);

}  // namespace bz
