/*
 * Turns errors into the name, message and path the page is told. Errno values that mean much the
 * same to a reader share a name, and a code without one takes the caller's. Download failures
 * bring their own name and get a fixed sentence, or the system's text where the cause is an errno.
 */
#include "install/install_outcome.h"

#include <cstring>

namespace bz {

namespace {

std::string_view NameOfCode(int code, std::string_view otherwise) {
  switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
      return "PermissionError";
    case EEXIST:
    case ENOTEMPTY:
      return "ExistsError";
    case ENOSPC:
    case EDQUOT:
      return "DiskFullError";
    case EMFILE:
    case ENFILE:
      return "DescriptorError";
    default:
      return otherwise;
  }
}

std::string_view DownloadReason(DownloadError error) {
  switch (error) {
    case DownloadError::kNetwork:
      return "the connection failed";
    case DownloadError::kHttp:
      return "the server did not send the file";
    case DownloadError::kChecksum:
      return "the archive does not have the SHA-256 asked for";
    case DownloadError::kSize:
      return "the archive does not have the size asked for";
    case DownloadError::kDiskFull:
      return std::strerror(ENOSPC);
    case DownloadError::kName:
      return "the archive cannot be made beside the destination";
    case DownloadError::kAbort:
      return "the install was aborted";
    case DownloadError::kUrl:
      return "only https, or http to this machine, may be downloaded";
    case DownloadError::kDescriptors:
      return std::strerror(EMFILE);
  }
  // Reached only by a value outside the enum: the switch has no default, so that a compiler can
  // warn of an enumerator left out.
  return "";
}

}  // namespace

std::string_view InstallPhaseName(InstallPhase phase) {
  switch (phase) {
    case InstallPhase::kDownload:
      return "download";
    case InstallPhase::kUnpack:
      return "unpack";
    case InstallPhase::kPlace:
      return "place";
    case InstallPhase::kRemove:
      return "remove";
  }
  return "";
}

InstallFailure FailureOf(const Error& error, std::string_view otherwise) {
  InstallFailure failure;
  failure.name = NameOfCode(error.code(), otherwise);
  // A code of 0 has no system reason to tell, so the error's own text is taken.
  failure.message = error.code() != 0 ? std::strerror(error.code()) : error.Text();
  failure.path = error.path();
  return failure;
}

InstallFailure FailureOf(const DownloadFailure& download) {
  InstallFailure failure;
  failure.name = DownloadErrorName(download.error);
  failure.message = DownloadReason(download.error);
  failure.http_status = download.http_status;
  // Gives, for a status of 404, "the server did not send the file (404)".
  if (download.error == DownloadError::kHttp)
    failure.message.append(" (").append(std::to_string(download.http_status)).append(")");
  return failure;
}

}  // namespace bz
