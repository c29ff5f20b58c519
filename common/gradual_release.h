// Giving a large buffer back to the system a slice at a time. Unmapping a
// gigabyte in one call holds the process's memory map for a hundred
// milliseconds or more, and every thread that maps, unmaps or protects
// memory meanwhile waits for it to finish. The engine does that on the UI
// thread all the time, so a text of that size freed in one piece on any
// other thread stops the window answering for as long.
#pragma once

#include <cstddef>
#include <string>

namespace bz {

// Smaller buffers are freed in one piece: it takes a few milliseconds.
inline constexpr std::size_t kGradualRelease = std::size_t{32} << 20;

// Gives back the whole pages within [data, data + size), which nobody needs
// any more, a slice at a time; they read as zeros if touched again. The parts
// of pages at either end are left as they are: they may hold other data.
void DiscardWholePages(char* data, std::size_t size);

// Leaves `text` empty, its memory given back to the system.
void ReleaseGradually(std::string& text);

}  // namespace bz
