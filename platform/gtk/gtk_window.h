// The WebKitGTK window component.
#pragma once

#include <memory>

#include "common/window/window.h"

namespace bz {

std::unique_ptr<Window> CreateGtkWindow(const WindowSettings& settings);

}  // namespace bz
