// Writing an entry's content into its output file through a fixed buffer.
// The buffer is filled whole before each write, so where writes fall, and so
// which runs of zeros become holes, depends on the content alone, not on how
// the content was read. Whole buffers of zeros become holes, and a file that
// ends in one is extended to its full size, so it reads back byte for byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/result.h"
#include "fileops/unzip/entry_content.h"

namespace bz {

// Asked between two buffers whether the copy should end; may be empty.
using StopCheck = std::function<bool()>;

// Streams `content` into `output` until its end or its first failure; every
// byte read before a failure is written. When `stop` says so, the copy ends
// between two buffers with ECANCELED. Each buffer written is added to
// `written` where it is not null.
ErrorOr<void> CopyContent(EntryContent& content,
                          int output,
                          std::vector<std::uint8_t>& buffer,
                          const StopCheck& stop = {},
                          std::atomic<std::uint64_t>* written = nullptr);

// Reads `content` into `into` until its end or its first failure, keeping
// every byte read before a failure, as CopyContent would have written them.
// `into` never grows past the size the entry records. When `stop` says so,
// the read ends between two pieces of `piece` bytes with ECANCELED.
ErrorOr<void> ReadContent(EntryContent& content,
                          std::vector<std::uint8_t>& into,
                          std::uint64_t recorded_size,
                          std::size_t piece,
                          const StopCheck& stop = {});

// Writes `content`, read whole before and ended as `ended` tells, into
// `output` as CopyContent would have written it through a buffer of
// `buffer_size` bytes: the same writes, the same holes, the same failure.
// When `stop` says so, the write ends between two pieces with ECANCELED.
// Each piece written is added to `written` where it is not null.
ErrorOr<void> WriteContent(const std::vector<std::uint8_t>& content,
                           const ErrorOr<void>& ended,
                           int output,
                           std::size_t buffer_size,
                           const StopCheck& stop = {},
                           std::atomic<std::uint64_t>* written = nullptr);

// Whether `error` is the end that a stop check asked for.
bool Stopped(const Error& error);

// Copies the whole file `input`, read from its start, into `output`.
ErrorOr<void> CopyFileContent(int input, int output, std::vector<std::uint8_t>& buffer);

}  // namespace bz
