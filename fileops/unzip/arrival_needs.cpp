#include "fileops/unzip/arrival_needs.h"

#include <algorithm>

namespace bz {

namespace {

// A local header's fixed part, and its name and extra field at their longest.
constexpr std::uint64_t kLongestLocalHeader = 30 + 0xffff + 0xffff;
// A data descriptor with its signature and 64-bit sizes.
constexpr std::uint64_t kLongestDescriptor = 24;

}  // namespace

std::vector<std::uint64_t> ArrivalNeeds(const CentralDirectory& directory,
                                        std::uint64_t count,
                                        std::uint64_t archive_size,
                                        std::size_t ahead) {
  std::vector<std::uint64_t> needs(count, archive_size);
  if (directory.records.size() != count)
    return needs;
  std::vector<std::uint64_t> ends(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const CentralRecord& record = directory.records[i];
    const std::uint64_t room = archive_size;
    std::uint64_t end = std::min(record.local_header, room);
    end += std::min(room - end, kLongestLocalHeader);
    end += std::min(room - end, record.compressed_size);
    end += std::min(room - end, kLongestDescriptor);
    ends[i] = end;
  }
  std::uint64_t most = 0;
  std::uint64_t next = 0;  // the entries counted in `most` so far
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t reach = std::min<std::uint64_t>(count, i + std::max<std::size_t>(ahead, 1));
    for (; next < reach; ++next)
      most = std::max(most, ends[next]);
    needs[i] = most;
  }
  return needs;
}

}  // namespace bz
