// A whole install on threads of its own, beside the operation sequence and
// the window: the archive downloaded (or taken from the data folder),
// checked, unpacked as it is into a staging folder beside the destination,
// and put in place by one rename. Nothing appears at the destination unless
// all of it succeeded; a failure, a cancel or the installer's end leaves the
// destination as it was and no staging folder behind. The entry a product
// replaced goes after its install has been reported. Removals of the data
// folder's entries run here too.
//
// Threads: every public call may come from any thread; reports go through
// `post`, and none after the destructor has begun.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "common/window/stop_flag.h"
#include "downloads/download_cookies.h"
#include "install/install_outcome.h"
#include "install/place_product.h"

namespace bz {

struct InstallRequest {
  // An address (downloaded under the download rule) or, when `from_address`
  // is false, the name of an archive in the data folder.
  std::string source;
  bool from_address = false;
  std::string data_folder;  // with a closing "/"
  // The folder the product's folder is made in; a leading "~" is `home`.
  std::string destination;
  std::optional<std::string> home;
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> size;
  Replace replace = Replace::kNo;
};

struct RemoveRequest {
  std::string data_folder;
  std::string name;
};

struct InstallListener {
  // At most every 100 ms.
  std::function<void(const InstallProgress&)> progress;
  std::function<void(const InstallOutcome&)> finished;
};

// What an unpacking reports while it runs.
struct UnpackCount {
  std::uint64_t entries = 0;
  std::uint64_t total_entries = 0;
  std::uint64_t bytes = 0;
  std::uint64_t total_bytes = 0;
};

// For an archive still arriving in order, its end written first: waits
// until its first `end` bytes are there; false once they will not be.
using ArrivalGate = std::function<bool(std::uint64_t end)>;

// Unpacks the archive open at `archive` as it is into the folder `folder`
// (made, empty). A failure that concerns an entry names it. With `arrived`,
// the archive is still arriving; without, it is whole.
using Unpacker = std::function<ErrorOr<void>(int archive,
                                             const std::string& folder,
                                             const StopFlag& stop,
                                             const std::function<void(const UnpackCount&)>& count,
                                             const ArrivalGate& arrived)>;

struct InstallerSettings {
  // Runs a report where its listener expects it (the UI thread, say).
  std::function<void(std::function<void()>)> post;
  std::shared_ptr<DownloadCookies> cookies;
  Unpacker unpack;
  // A look between the phases, for tests: runs on the installer's thread
  // before the phase begins.
  std::function<void(std::uint64_t id, InstallPhase phase)> before_phase;
};

class Installer {
 public:
  explicit Installer(InstallerSettings settings);
  // Cancels what runs and waits until the staging folders are gone.
  ~Installer();
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // `id` names the install or removal for Cancel; the caller keeps ids distinct.
  void Install(std::uint64_t id, InstallRequest request, InstallListener listener);
  void Remove(std::uint64_t id, RemoveRequest request, InstallListener listener);
  // Ends it with AbortError unless it has put its product in place already.
  void Cancel(std::uint64_t id);
  // Removes the staging folders that killed programs left (see StagingFolder).
  void RemoveLeftStaging(std::string data_folder);

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

// The Unpacker of the program: the threaded extraction, as it is.
Unpacker ProgramUnpacker();

}  // namespace bz
