#include "common/gradual_release.h"

#include <algorithm>
#include <cstdint>

#include "common/syscall.h"

namespace bz {

namespace {

// Each slice holds the memory map about a millisecond.
constexpr std::size_t kSlice = std::size_t{8} << 20;

}  // namespace

void DiscardWholePages(char* data, std::size_t size) {
  const std::uintptr_t page = sys::PageSize();
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t end = (start + size) / page * page;
  // A slice the kernel refuses is given back with the rest when it is freed.
  for (std::uintptr_t at = (start + page - 1) / page * page; at < end; at += kSlice)
    (void)sys::DiscardPages(reinterpret_cast<void*>(at), std::min(kSlice, end - at));
}

void ReleaseGradually(std::string& text) {
  if (text.capacity() >= kGradualRelease)
    DiscardWholePages(text.data(), text.capacity());
  std::string().swap(text);
}

}  // namespace bz
