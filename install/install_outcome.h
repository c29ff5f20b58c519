// What an install or a removal comes to: done, or a failure with the name
// the page's Error carries, the system's reason and the path it concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/result.h"
#include "downloads/download_outcome.h"

namespace bz {

enum class InstallPhase { kDownload, kUnpack, kPlace, kRemove };

// "download", "unpack", "place", "remove".
std::string_view InstallPhaseName(InstallPhase phase);

struct InstallProgress {
  InstallPhase phase = InstallPhase::kDownload;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  std::uint64_t entries = 0;
  std::optional<std::uint64_t> total_entries;
};

struct InstallFailure {
  std::string name;     // "ArchiveError", "PermissionError", a download's name ...
  std::string message;  // the reason
  std::string path;     // empty where none applies
  unsigned http_status = 0;
};

struct InstallDone {
  std::string path;  // the product's folder; the removed entry for a removal
  std::uint64_t size = 0;
  std::string sha256;  // of the archive, when it was computed
};

using InstallOutcome = std::variant<InstallDone, InstallFailure>;

// The failure of a system call or check, named by its errno where that
// tells the page something (PermissionError, ExistsError, DiskFullError,
// DescriptorError), and `otherwise` where it does not.
InstallFailure FailureOf(const Error& error, std::string_view otherwise);

InstallFailure FailureOf(const DownloadFailure& failure);

}  // namespace bz
