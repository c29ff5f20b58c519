/*
 * Maps each download failure to the fixed error name that the page sees.
 */
#include "downloads/download_outcome.h"

namespace bz {

std::string_view DownloadErrorName(DownloadError error) {
  switch (error) {
    case DownloadError::kNetwork:
      return "NetworkError";
    case DownloadError::kHttp:
      return "HttpError";
    case DownloadError::kChecksum:
      return "ChecksumError";
    case DownloadError::kSize:
      return "SizeError";
    case DownloadError::kDiskFull:
      return "DiskFullError";
    case DownloadError::kName:
      return "NameError";
    case DownloadError::kAbort:
      return "AbortError";
    case DownloadError::kUrl:
      return "UrlError";
    case DownloadError::kDescriptors:
      return "DescriptorError";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new one lacks its name.
  return "Error";
}

}  // namespace bz
