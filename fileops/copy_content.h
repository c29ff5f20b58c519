// Writing an entry's content into its output file through a fixed buffer.
// Whole buffers of zeros become holes, and a file that ends in one is
// extended to its full size, so the file reads back byte for byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/result.h"
#include "fileops/entry_content.h"

namespace bz {

// Streams `content` into `output` until its end or its first failure; the
// bytes written before a failure stay. With `stop` given and set, the copy
// ends between two buffers with ECANCELED.
ErrorOr<void> CopyContent(EntryContent& content,
                          int output,
                          std::vector<std::uint8_t>& buffer,
                          const std::atomic<bool>* stop = nullptr);

// Copies the whole file `input`, read from its start, into `output`.
ErrorOr<void> CopyFileContent(int input, int output, std::vector<std::uint8_t>& buffer);

}  // namespace bz
