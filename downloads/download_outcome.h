// What a download comes to: the file in place with its size and SHA-256, or
// one of a fixed set of reasons, each of which the page sees as the name of
// the Error its promise rejects with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace bz {

enum class DownloadError {
  kNetwork,      // no answer, a certificate that does not verify, or drops past the last try
  kHttp,         // an answer other than the file (a 404, say)
  kChecksum,     // the bytes are not those of the SHA-256 the page gave
  kSize,         // the file is not of the size the page gave
  kDiskFull,     // the disk (or the user's quota) took no more
  kName,         // the name leads out of the data folder or cannot be made
  kAbort,        // the page, or the window's closing, cancelled it
  kUrl,          // neither https nor http to a loopback address
  kDescriptors,  // the program, or the system, had no file descriptor left
};

struct DownloadFailure {
  DownloadError error;
  unsigned http_status = 0;  // for kHttp
};

struct DownloadDone {
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
};

using DownloadOutcome = std::variant<DownloadDone, DownloadFailure>;

// "NetworkError", "HttpError" and so on: the name the page's Error carries.
std::string_view DownloadErrorName(DownloadError error);

}  // namespace bz
