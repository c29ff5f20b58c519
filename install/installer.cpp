/*
 * Installs zip archives as product folders and removes entries, with one engine thread that takes
 * its work from a queue. An install goes from Begin to Unpack to Place to Finish; for an address
 * the archive is first unpacked while it arrives or, where that falls back, downloaded whole,
 * after which Downloaded resumes the job. The product is built in a staging folder, and only Place
 * touches its name in the destination. Cancel does not queue: it reaches a job through its
 * Control, under mutex_. Progress and outcomes leave through settings_.post.
 */
#include "install/installer.h"

#include <fcntl.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nettle/sha2.h>
#include <thread>

#include "common/background_priority.h"
#include "common/beneath.h"
#include "common/make_folders.h"
#include "common/path.h"
#include "common/remove_tree.h"
#include "common/syscall.h"
#include "downloads/downloader.h"
#include "install/remove_entry.h"
#include "install/staging_folder.h"
#include "install/streamed_download.h"

namespace bz {

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Only for folders missing on the way to the destination; the product's own folder is made with
// 0755.
constexpr mode_t kCreatedFolderMode = 0700;
constexpr std::string_view kArchiveName = "archive.zip";
// An archive unpacked while it arrives.
constexpr std::string_view kStreamName = "streamed.zip";
constexpr std::string_view kProductName = "product";
constexpr std::size_t kHashBuffer = 1024 * 1024;

// The destination with "~" replaced and a closing "/".
ErrorOr<std::string> DestinationFolder(const InstallRequest& request) {
  // With a home of "/home/u", "~/apps" becomes "/home/u/apps/"; a relative path is taken from the
  // process's working folder.
  std::string folder = request.destination;
  if (!folder.empty() && folder.front() == '~') {
    if (!request.home)
      return Error::FromSyscall("getpwuid", ENOENT, "~");
    folder = *request.home + folder.substr(1);
  }
  if (folder.empty())
    return Error::FromText("the destination is empty");
  if (folder.front() != '/') {
    auto cwd = TRY(sys::GetCwd());
    folder = cwd + "/" + folder;
  }
  folder = CleanPath(folder);
  // Begin appends the product's name directly, so the slash has to be there; the root already ends
  // in one.
  if (folder.back() != '/')
    folder.push_back('/');
  return folder;
}

// The product's folder is named after the archive: its last element
// without ".zip" (and, for an address, without query or fragment).
std::string ProductName(const InstallRequest& request) {
  std::string_view source = request.source;
  if (request.from_address) {
    source = source.substr(0, source.find_first_of("?#"));
    const std::size_t scheme = source.find("://");
    if (scheme != std::string_view::npos) {
      source.remove_prefix(scheme + 3);
      const std::size_t path = source.find('/');
      // Without a path nothing is left, so that a host such as "host.zip" is not taken for the
      // archive's name.
      source = path == std::string_view::npos ? std::string_view() : source.substr(path);
    }
  }
  const std::size_t slash = source.rfind('/');
  std::string name(slash == std::string_view::npos ? source : source.substr(slash + 1));
  if (name.size() > 4 && (name.ends_with(".zip") || name.ends_with(".ZIP")))
    name.resize(name.size() - 4);
  // The first two would point at the destination or its parent. Percent escapes are not decoded
  // here, so a name with one is refused rather than used as it stands.
  if (name == "." || name == ".." || name.find('%') != std::string::npos)
    return "";
  return name;
}

// The archive in the data folder, opened as the page's reads resolve names.
ErrorOr<UniqueFd> OpenDataArchive(const std::string& data_folder, std::string_view name) {
  std::string target = data_folder + std::string(name);
  if (!IsInsideFolder(data_folder, target))
    return Error::FromSyscall("open", EXDEV, name);
  const std::string cleaned_folder = CleanPath(data_folder);
  const std::string cleaned_target = CleanPath(target);
  auto root = TRY(OpenRootFolder(cleaned_folder));
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The status is then taken from
  // the descriptor, so that it is that of the very file to be read.
  auto file =
      TRY(OpenBeneath(root.get(), PathBelow(cleaned_folder, cleaned_target),
                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0, Links::kFollowInside));
  auto status = TRY(sys::Fstat(file.get()));
  if (!S_ISREG(status.st_mode))
    return Error::FromSyscall("open", S_ISDIR(status.st_mode) ? EISDIR : EINVAL, name);
  return file;
}

struct Hashed {
  std::uint64_t size = 0;
  std::string sha256;
};

// Ends early, failing, once `stop` or `enough` is set.
ErrorOr<Hashed> HashFile(int fd, const StopFlag& stop, const std::atomic<bool>& enough) {
  LowerThisThreadPriority();
  sha256_ctx context;
  sha256_init(&context);
  std::string buffer(kHashBuffer, '\0');
  Hashed hashed;
  for (;;) {
    if (stop.IsSet() || enough.load(std::memory_order_relaxed))
      return Error::FromSyscall("read", ECANCELED);
    // hashed.size is both the count so far and the next offset. The offset is passed with each
    // read, so the hashing does not depend on the position of a descriptor the unpacking uses as
    // well.
    const std::size_t read =
        TRY(sys::ReadAt(fd, buffer.data(), buffer.size(), static_cast<off_t>(hashed.size)));
    if (read == 0)
      break;
    sha256_update(&context, read, reinterpret_cast<const std::uint8_t*>(buffer.data()));
    hashed.size += read;
  }
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::uint8_t byte : digest) {
    hashed.sha256.push_back(kHex[byte >> 4]);
    hashed.sha256.push_back(kHex[byte & 15]);
  }
  return hashed;
}

// Compares hex digests whatever their case: setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and
// leaves digits such as '9' (0x39) as they are.
bool SameDigest(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = static_cast<char>(a[i] | 0x20);
    const char y = static_cast<char>(b[i] | 0x20);
    if (x != y)
      return false;
  }
  return true;
}

// Built from the download's abort, so that a cancel reads the same in whichever phase it comes.
InstallFailure Aborted() {
  return FailureOf(DownloadFailure{DownloadError::kAbort});
}

InstallFailure NamedFailure(std::string name, std::string message, std::string path = {}) {
  InstallFailure failure;
  failure.name = std::move(name);
  failure.message = std::move(message);
  failure.path = std::move(path);
  return failure;
}

}  // namespace

// The shared state has two locks: queue_mutex_ for the tasks alone, and mutex_ for closing_,
// controls_ and the Control fields, though stop is also read without it. jobs_ and stopping_ have
// none, because only tasks and Loop touch them, on the engine thread. Work on a job therefore
// needs no lock except for what Cancel, reports or the destructor share.
class Installer::Engine {
 public:
  explicit Engine(InstallerSettings settings) : settings_(std::move(settings)) {
    DownloaderSettings downloads;
    // Reports run on the download thread itself: progress goes on to the
    // listener's thread, the end to this engine's.
    downloads.post = [](std::function<void()> report) { report(); };
    downloads.cookies = settings_.cookies;
    downloader_ = std::make_unique<Downloader>(std::move(downloads));
    // Started last, in the body, because its tasks use the downloader and members declared after
    // thread_.
    thread_ = std::thread([this] { Loop(); });
  }

  ~Engine() {
    {
      // Finish and Removal post an outcome under this lock and only while closing_ is unset, so
      // none is posted after this block. The stop flags make running work end early.
      std::lock_guard lock(mutex_);
      closing_ = true;
      for (auto& [id, control] : controls_)
        control->stop.Set();
    }
    downloader_.reset();
    // Set by a task so that the flag stays the engine thread's; tasks queued before it still run.
    Post([this] { stopping_ = true; });
    thread_.join();
  }

  void Install(std::uint64_t id, InstallRequest request, InstallListener listener) {
    // Registered on the caller's thread, before the task is queued, so that a Cancel straight
    // after this call finds the job. The id has to be unique among unfinished jobs, as both maps
    // are keyed by it.
    auto control = Register(id);
    Post([this, id, control, request = std::move(request),
          listener = std::move(listener)]() mutable {
      auto job = std::make_unique<Job>();
      job->id = id;
      job->control = std::move(control);
      job->request = std::move(request);
      job->listener = std::move(listener);
      // The map takes over the pointer and does not move the Job, so this reference stays good
      // until Finish.
      Job& begun = *job;
      jobs_.emplace(id, std::move(job));
      Begin(begun);
    });
  }

  void Remove(std::uint64_t id, RemoveRequest request, InstallListener listener) {
    auto control = Register(id);
    Post([this, id, control, request = std::move(request),
          listener = std::move(listener)]() mutable {
      // A removal has no Job: it runs to its end within this task, and the tasks behind it wait.
      Removal(id, *control, request, listener);
      Unregister(id);
    });
  }

  void Cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = controls_.find(id);
    if (found == controls_.end() || found->second->placed)
      return;
    found->second->stop.Set();
    if (found->second->downloading)
      downloader_->Cancel(id);
    if (found->second->stream)
      found->second->stream->Cancel();
  }

  void RemoveLeftStaging(std::string data_folder) {
    Post([data_folder = std::move(data_folder)] { StagingFolder::RemoveLeft(data_folder); });
  }

 private:
  // What the other threads may reach of a job, under mutex_.
  struct Control {
    StopFlag stop;
    // True from just before the download starts until Downloaded runs; tells Cancel whether to
    // pass the cancel on to the downloader.
    bool downloading = false;
    bool placed = false;
    std::shared_ptr<StreamedDownload> stream;
    std::chrono::steady_clock::time_point last_report{};
  };

  // The engine thread's alone.
  struct Job {
    std::uint64_t id = 0;
    std::shared_ptr<Control> control;
    InstallRequest request;
    InstallListener listener;
    std::string product;
    UniqueFd archive;
    std::unique_ptr<StagingFolder> staging;
    // Size and digest of the archive. Stays empty for one from the data folder that was not to be
    // checked, and the outcome then has size 0 and no digest.
    std::optional<DownloadDone> downloaded;
  };

  std::shared_ptr<Control> Register(std::uint64_t id) {
    auto control = std::make_shared<Control>();
    std::lock_guard lock(mutex_);
    if (closing_)
      control->stop.Set();
    controls_[id] = control;
    return control;
  }

  void Unregister(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    controls_.erase(id);
  }

  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(queue_mutex_);
      queue_.push_back(std::move(task));
    }
    queue_changed_.notify_one();
  }

  void Loop() {
    LowerThisThreadPriority();
    while (!stopping_) {
      std::function<void()> task;
      {
        std::unique_lock lock(queue_mutex_);
        queue_changed_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
    // The downloads have ended unheard; their staging folders go here.
    while (!jobs_.empty())
      Finish(*jobs_.begin()->second, Aborted());
  }

  // Reports go while the installer lives, at most every kProgressInterval.
  void Report(Control& control, const InstallListener& listener, const InstallProgress& progress) {
    if (!listener.progress || !settings_.post)
      return;
    {
      std::lock_guard lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      // The time is kept per job across phases, and a report that comes too early is dropped, not
      // delayed: of reports at 0, 40 and 100 ms the first and third go.
      if (closing_ || now - control.last_report < kProgressInterval)
        return;
      control.last_report = now;
    }
    settings_.post([report = listener.progress, progress] { report(progress); });
  }

  void Phase(Job& job, InstallPhase phase) {
    if (settings_.before_phase)
      settings_.before_phase(job.id, phase);
  }

  void Begin(Job& job) {
    // Finish frees the job, and Unpack and Place end in it, so after a call to one of them the
    // reference is dead and the function has to return at once.
    if (job.control->stop.IsSet())
      return Finish(job, Aborted());
    const InstallRequest& request = job.request;
    job.product = ProductName(request);
    if (job.product.empty())
      return Finish(job, NamedFailure("NameError", "the source names no archive", request.source));
    if (!request.from_address) {
      auto archive = OpenDataArchive(request.data_folder, request.source);
      if (archive.is_error())
        return Finish(job, FailureOf(archive.error(), "NameError"));
      job.archive = archive.release_value();
    }
    auto folder = DestinationFolder(request);
    if (folder.is_error())
      return Finish(job, FailureOf(folder.error(), "NameError"));
    // Folders are made only where the destination is missing. The result is ignored because the
    // open that follows fails with a reason of its own.
    auto status = sys::StatAt(AT_FDCWD, *folder, sys::Follow::kYes);
    if (status.is_error() && status.error().code() == ENOENT)
      (void)MakeFolders(*folder, kCreatedFolderMode);
    auto destination = sys::OpenAt(AT_FDCWD, *folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (destination.is_error())
      return Finish(job, FailureOf(destination.error(), "FileError"));
    const std::string target = *folder + job.product;
    // Asked before anything is downloaded, to spare work that could not be placed. Links are not
    // followed, so a dangling one counts as taken. PlaceProduct gets the same choice, since an
    // entry may appear meanwhile.
    if (request.replace == Replace::kNo &&
        !sys::StatAt(destination->get(), job.product, sys::Follow::kNo).is_error())
      return Finish(job, FailureOf(Error::FromSyscall("mkdir", EEXIST, target), "FileError"));
    auto staging = StagingFolder::Create(destination->get(), *folder, request.data_folder);
    if (staging.is_error())
      return Finish(job, FailureOf(staging.error(), "FileError"));
    job.staging = staging.release_value();
    if (!request.from_address)
      return Unpack(job);

    Phase(job, InstallPhase::kDownload);
    // On true the job has been finished and freed; on false its staging folder is ready for an
    // ordinary download.
    if (Streamed(job))
      return;
    DownloadRequest download;
    download.url = request.source;
    download.folder = job.staging->path() + "/";
    download.name = kArchiveName;
    download.sha256 = request.sha256;
    download.size = request.size;
    DownloadListener listener;
    // The callbacks run on the download's thread, so they hold the control and the listener, not
    // the Job, which is the engine thread's.
    listener.progress = [this, control = job.control, report = job.listener](
                            std::uint64_t received, std::optional<std::uint64_t> total) {
      Report(*control, report,
             InstallProgress{InstallPhase::kDownload, received, total, 0, std::nullopt});
    };
    // The end comes back as a task and finds the job by its id, not by a reference that could be
    // dead by then.
    listener.finished = [this, id = job.id](const DownloadOutcome& outcome) {
      Post([this, id, outcome] { Downloaded(id, outcome); });
    };
    if (!Mark(*job.control, &Control::downloading))
      return Finish(job, Aborted());
    downloader_->Start(job.id, std::move(download), std::move(listener));
  }

  void Downloaded(std::uint64_t id, const DownloadOutcome& outcome) {
    auto found = jobs_.find(id);
    if (found == jobs_.end())
      return;
    Job& job = *found->second;
    {
      std::lock_guard lock(mutex_);
      job.control->downloading = false;
    }
    if (const auto* failure = std::get_if<DownloadFailure>(&outcome))
      return Finish(job, FailureOf(*failure));
    job.downloaded = std::get<DownloadDone>(outcome);
    auto archive = sys::OpenAt(job.staging->fd(), kArchiveName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (archive.is_error())
      return Finish(job, FailureOf(archive.error(), "FileError"));
    job.archive = archive.release_value();
    // The archive's name goes now; its bytes, once it is unpacked.
    (void)sys::UnlinkAt(job.staging->fd(), kArchiveName, 0);
    Unpack(job);
  }

  void Unpack(Job& job) {
    Phase(job, InstallPhase::kUnpack);
    if (job.control->stop.IsSet())
      return Finish(job, Aborted());
    // A data folder's archive is checked beside the unpacking.
    const bool check = !job.downloaded && (job.request.sha256 || job.request.size);
    // The hashing thread writes here and uses other locals by reference, so it is joined before
    // any return, and the result is read only after that.
    std::optional<ErrorOr<Hashed>> hashed;
    std::atomic<bool> enough{false};
    std::thread hashing;
    if (check)
      hashing =
          std::thread([&] { hashed = HashFile(job.archive.get(), job.control->stop, enough); });
    if (auto made = sys::MkdirAt(job.staging->fd(), kProductName, 0755); made.is_error()) {
      if (hashing.joinable()) {
        enough = true;
        hashing.join();
      }
      return Finish(job, FailureOf(made.error(), "FileError"));
    }
    auto unpacked = UnpackProduct(job, {}, [] { return true; });
    if (hashing.joinable()) {
      // A failed unpacking decides the outcome, so the rest of the archive need not be read.
      if (unpacked.is_error())
        enough = true;
      hashing.join();
    }
    // Comes before the results are looked at: a stopped hashing ends with ECANCELED, which would
    // otherwise be told as a FileError.
    if (job.control->stop.IsSet())
      return Finish(job, Aborted());
    // Has to precede the look at hashed, which may hold ECANCELED when enough was set.
    if (unpacked.is_error())
      return Finish(job, UnpackFailure(unpacked.error()));
    if (check) {
      if (hashed->is_error())
        return Finish(job, FailureOf(hashed->error(), "FileError"));
      if (job.request.size && hashed->value().size != *job.request.size)
        return Finish(job, FailureOf(DownloadFailure{DownloadError::kSize}));
      if (job.request.sha256 && !SameDigest(hashed->value().sha256, *job.request.sha256))
        return Finish(job, FailureOf(DownloadFailure{DownloadError::kChecksum}));
      job.downloaded = DownloadDone{hashed->value().size, hashed->value().sha256};
    }
    // For a download this closes the nameless file, freeing its space before the product is
    // placed.
    job.archive.Reset();
    Place(job);
  }

  // Unpacks the job's archive into the staging folder's product folder,
  // made beforehand. Its progress is told while `tell_progress` says so.
  ErrorOr<void> UnpackProduct(Job& job,
                              const ArrivalGate& arrived,
                              const std::function<bool()>& tell_progress) {
    if (!settings_.unpack)
      return Error::FromText("no extraction");
    const std::string product = job.staging->path() + "/" + std::string(kProductName);
    return settings_.unpack(
        job.archive.get(), product, job.control->stop,
        [&](const UnpackCount& count) {
          // Both kinds of progress share one interval, so Streamed keeps the unpacking counts back
          // until the archive has arrived whole.
          if (tell_progress())
            Report(*job.control, job.listener,
                   InstallProgress{InstallPhase::kUnpack, count.bytes, count.total_bytes,
                                   count.entries, count.total_entries});
        },
        arrived);
  }

  static InstallFailure UnpackFailure(const Error& error) {
    // Within the staging folder nothing stood before: an entry that meets
    // another is the archive's fault.
    InstallFailure failure = FailureOf(error, "ArchiveError");
    // FailureOf names these ExistsError, which would point the page at the destination; message
    // and path stay as they are.
    if (error.code() == EEXIST || error.code() == ENOTEMPTY)
      failure.name = "ArchiveError";
    return failure;
  }

  // Downloads the archive and unpacks it while it arrives, where the server
  // answers as that needs; false when nothing was told and the archive is
  // to be downloaded the ordinary way.
  bool Streamed(Job& job) {
    // Keeps the engine thread until the archive has arrived and been unpacked, unlike the ordinary
    // download, during which other tasks go on.
    StreamedRequest request;
    request.url = job.request.source;
    request.folder = job.staging->fd();
    request.name = std::string(kStreamName);
    request.size = job.request.size;
    request.cookies = settings_.cookies;
    request.progress = [this, control = job.control, report = job.listener](std::uint64_t received,
                                                                            std::uint64_t total) {
      Report(*control, report,
             InstallProgress{InstallPhase::kDownload, received, total, 0, std::nullopt});
    };
    auto stream = std::make_shared<StreamedDownload>(std::move(request));
    {
      std::lock_guard lock(mutex_);
      if (job.control->stop.IsSet()) {
        stream.reset();
        Finish(job, Aborted());
        return true;
      }
      job.control->stream = stream;
    }
    // The download's thread ends, and its file goes, before anything is told.
    auto drop = [&] {
      {
        std::lock_guard lock(mutex_);
        job.control->stream.reset();
      }
      // The last reference goes outside the lock: the stream's thread reports progress through
      // Report, which takes mutex_, and could otherwise be waiting for it while its end is awaited
      // here.
      stream.reset();
    };
    auto begun = stream->WaitBegun();
    if (std::holds_alternative<StreamedDownload::FallBack>(begun)) {
      drop();
      return false;
    }
    if (const auto* failure = std::get_if<DownloadFailure>(&begun)) {
      drop();
      Finish(job, job.control->stop.IsSet() ? Aborted() : FailureOf(*failure));
      return true;
    }
    job.archive = std::move(std::get<StreamedDownload::Streaming>(begun).archive);
    Phase(job, InstallPhase::kUnpack);
    ErrorOr<void> unpacked = Error::FromSyscall("unpack", ECANCELED);
    if (!job.control->stop.IsSet()) {
      if (auto made = sys::MkdirAt(job.staging->fd(), kProductName, 0755); made.is_error())
        unpacked = made.error();
      else
        unpacked = UnpackProduct(
            job, [&stream](std::uint64_t end) { return stream->Arrived(end); },
            [&stream] { return stream->Whole(); });
    }
    // As when the archive is downloaded first, a failed download, a size or
    // a checksum is told before a damaged entry: the damage may be theirs.
    const auto ended = stream->WaitEnded();
    drop();
    job.archive.Reset();
    if (job.control->stop.IsSet()) {
      Finish(job, Aborted());
      return true;
    }
    // Begin now downloads into the same staging folder, and Unpack makes the product folder again,
    // which fails if the half-made one is still there.
    if (std::holds_alternative<StreamedDownload::FallBack>(ended)) {
      (void)RemoveTreeAt(job.staging->fd(), kProductName);
      return false;
    }
    if (const auto* failure = std::get_if<DownloadFailure>(&ended)) {
      Finish(job, FailureOf(*failure));
      return true;
    }
    {
      const DownloadDone& done = std::get<DownloadDone>(ended);
      if (job.request.size && done.size != *job.request.size) {
        Finish(job, FailureOf(DownloadFailure{DownloadError::kSize}));
        return true;
      }
      // The digest is compared here because StreamedRequest was given the size but no digest.
      if (job.request.sha256 && !SameDigest(done.sha256, *job.request.sha256)) {
        Finish(job, FailureOf(DownloadFailure{DownloadError::kChecksum}));
        return true;
      }
      job.downloaded = done;
    }
    if (unpacked.is_error()) {
      Finish(job, UnpackFailure(unpacked.error()));
      return true;
    }
    Place(job);
    return true;
  }

  void Place(Job& job) {
    Phase(job, InstallPhase::kPlace);
    // From here on a cancel comes too late.
    if (!Mark(*job.control, &Control::placed))
      return Finish(job, Aborted());
    auto placed = PlaceProduct(job.staging->fd(), kProductName, job.staging->destination_fd(),
                               job.product, job.request.replace);
    if (placed.is_error()) {
      InstallFailure failure = FailureOf(placed.error(), "FileError");
      failure.path =
          job.staging->path().substr(0, job.staging->path().rfind('/') + 1) + job.product;
      return Finish(job, std::move(failure));
    }
    InstallDone done;
    // The staging folder lies directly in the destination, so the last element of its path is
    // exchanged: "/apps/stage" and "tool" give "/apps/tool".
    done.path = job.staging->path().substr(0, job.staging->path().rfind('/') + 1) + job.product;
    if (job.downloaded) {
      done.size = job.downloaded->size;
      done.sha256 = job.downloaded->sha256;
    }
    Finish(job, std::move(done));
  }

  // Tells the listener, then removes the staging folder with whatever it
  // holds: a half-made product, or the entry the product replaced.
  // Sets `flag` of a job that has not been cancelled; false when it has.
  bool Mark(Control& control, bool Control::*flag) {
    // Cancel tests placed and sets stop under the same lock, so one of the two wins: a job marked
    // as placed can no longer be cancelled, and a cancelled one is not placed.
    std::lock_guard lock(mutex_);
    if (control.stop.IsSet())
      return false;
    control.*flag = true;
    return true;
  }

  // A failure is told once nothing of the install is left; a success at
  // once, and the entry the product replaced goes afterwards with the
  // staging folder.
  void Finish(Job& job, InstallOutcome outcome) {
    // Copied because the job is freed below. Unregistering comes first, so that a late Cancel
    // finds nothing.
    const std::uint64_t id = job.id;
    Unregister(id);
    auto owned = std::move(jobs_.at(id));
    jobs_.erase(id);
    auto finished = std::move(owned->listener.finished);
    if (!std::holds_alternative<InstallDone>(outcome))
      owned.reset();
    if (finished && settings_.post) {
      // settings_.post is called with the lock held, so it has to queue the report: run in place,
      // a listener that calls Cancel would take mutex_ twice.
      std::lock_guard lock(mutex_);
      if (!closing_)
        settings_.post(
            [finished = std::move(finished), outcome = std::move(outcome)] { finished(outcome); });
    }
    owned.reset();
  }

  void Removal(std::uint64_t id,
               Control& control,
               const RemoveRequest& request,
               const InstallListener& listener) {
    (void)id;
    auto removed = RemoveInDataFolder(
        request.data_folder, request.name,
        [&](std::uint64_t count) {
          Report(control, listener,
                 InstallProgress{InstallPhase::kRemove, 0, std::nullopt, count, std::nullopt});
        },
        &control.stop);
    InstallOutcome outcome;
    // A stop wins over the result, even when the removal had got to its end.
    if (control.stop.IsSet())
      outcome = Aborted();
    else if (removed.is_error())
      outcome =
          FailureOf(removed.error(), removed.error().code() == EXDEV ? "NameError" : "FileError");
    else
      outcome = InstallDone{request.data_folder + request.name, 0, ""};
    std::lock_guard lock(mutex_);
    if (listener.finished && settings_.post && !closing_)
      settings_.post(
          [finished = listener.finished, outcome = std::move(outcome)] { finished(outcome); });
  }

  const InstallerSettings settings_;
  std::unique_ptr<Downloader> downloader_;
  std::thread thread_;

  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::function<void()>> queue_;

  std::mutex mutex_;
  bool closing_ = false;
  std::map<std::uint64_t, std::shared_ptr<Control>> controls_;

  // The engine thread's alone.
  bool stopping_ = false;
  // An entry lives from Install's task to Finish; what is left when the queue stops is finished by
  // Loop.
  std::map<std::uint64_t, std::unique_ptr<Job>> jobs_;
};

Installer::Installer(InstallerSettings settings)
    : engine_(std::make_unique<Engine>(std::move(settings))) {}

// Defined here, where Engine is complete, as destroying it through the pointer needs; it waits for
// the engine thread to end.
Installer::~Installer() = default;

void Installer::Install(std::uint64_t id, InstallRequest request, InstallListener listener) {
  engine_->Install(id, std::move(request), std::move(listener));
}

void Installer::Remove(std::uint64_t id, RemoveRequest request, InstallListener listener) {
  engine_->Remove(id, std::move(request), std::move(listener));
}

// Acts at once on the caller's thread instead of waiting behind queued work.
void Installer::Cancel(std::uint64_t id) {
  engine_->Cancel(id);
}

void Installer::RemoveLeftStaging(std::string data_folder) {
  engine_->RemoveLeftStaging(std::move(data_folder));
}

}  // namespace bz
