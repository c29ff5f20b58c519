// The WebKitGTK window component.
#pragma once

#include <memory>

#include "common/window.h"

namespace bz {

std::unique_ptr<Window> CreateGtkWindow(const WindowSettings& settings);

}  // namespace bz
