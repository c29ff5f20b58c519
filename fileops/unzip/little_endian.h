// Reading the little-endian integers of the zip format's records.
#pragma once

#include <cstdint>

namespace bz {

inline std::uint64_t LittleEndian(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | at[i];
  return value;
}

}  // namespace bz
