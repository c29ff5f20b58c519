#include "downloads/downloader.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <libsoup/soup.h>
#include <map>
#include <mutex>

#include "downloads/chunked_body_end.h"
#include "downloads/download_address.h"
#include "downloads/download_target.h"
#include "downloads/glib_worker.h"
#include "downloads/response_cookies.h"
#include "downloads/response_validator.h"

namespace bz {

namespace {

// What one read asks of the network: large enough that a gigabyte takes few
// turns of the loop, small enough that memory stays flat.
constexpr gsize kReadSize = 256 * 1024;
constexpr gint64 kProgressMicroseconds = 100 * 1000;
constexpr int kMaxRedirects = 20;
// A connection that carries nothing for this long counts as dropped.
constexpr guint kStallSeconds = 60;
// The most a download must gain between two drops for the tries to count
// from the start again; a tenth of what is left, when that is less.
constexpr std::uint64_t kRealProgress = 1024 * 1024;

bool IsRedirect(guint status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A write that fails for another reason than ENOSPC or EDQUOT (an I/O error
// of the disk) is told to the page the same way: the disk took no more.
DownloadError FromWrite(const Error& /*error*/) {
  return DownloadError::kDiskFull;
}

DownloadError FromOpen(const Error& error) {
  switch (error.code()) {
    case ENOSPC:
    case EDQUOT:
      return DownloadError::kDiskFull;
    case EMFILE:
    case ENFILE:
      return DownloadError::kDescriptors;
    default:
      return DownloadError::kName;
  }
}

// GLib 2.74 (Debian 12), with WebKitGTK 2.50: GIO loads the modules behind
// these defaults the first time one is asked for, and the web engine asks
// for them on the UI thread while the downloads' thread may ask for them at
// the same moment. Asked once before that thread sets up its session, they
// are loaded on one thread. Can go once the downloads' thread starts only
// after the engine has loaded its first page, or once GLib is known to load
// every extension point's modules under one lock.
namespace gio_modules {

void LoadBeforeThreads() {
  g_network_monitor_get_default();
  g_proxy_resolver_get_default();
  g_tls_backend_get_default();
}

}  // namespace gio_modules

}  // namespace

class Downloader::Engine {
 public:
  explicit Engine(DownloaderSettings settings) : settings_(std::move(settings)) {
    gio_modules::LoadBeforeThreads();
    worker_.Post([this] { SetUp(); });
  }

  ~Engine() {
    worker_.Post([this] {
      stopping_ = true;
      std::vector<std::uint64_t> ids;
      for (const auto& [id, job] : jobs_)
        ids.push_back(id);
      for (std::uint64_t id : ids)
        CancelJob(id);
    });
    worker_.Stop([this] { return jobs_.empty(); }, [this] { TearDown(); });
    link_->Cut();
  }

  void PostHere(std::function<void()> function) { worker_.Post(std::move(function)); }

  void Start(std::uint64_t id, DownloadRequest request, DownloadListener listener) {
    auto job = std::make_unique<Job>();
    job->id = id;
    job->request = std::move(request);
    job->listener = std::move(listener);
    job->cancellable = g_cancellable_new();
    jobs_.emplace(id, std::move(job));
    Job& added = *jobs_.at(id);
    if (!IsDownloadAddress(added.request.url) || stopping_)
      return Finish(added,
                    DownloadFailure{stopping_ ? DownloadError::kAbort : DownloadError::kUrl});
    waiting_.push_back(id);
    Pump();
  }

  void RemoveLeftPartials(const std::string& folder) { DownloadTarget::RemoveLeftPartials(folder); }

  void CancelJob(std::uint64_t id) {
    auto found = jobs_.find(id);
    if (found == jobs_.end())
      return;
    Job& job = *found->second;
    if (job.done)
      return;
    // A read or a request in flight ends by itself once cancelled, and the
    // job with it; one waiting for its turn, a pause or cookies ends now.
    if (job.io_pending)
      g_cancellable_cancel(job.cancellable);
    else
      Finish(job, DownloadFailure{DownloadError::kAbort});
  }

 private:
  struct Job {
    ~Job() {
      if (pause != nullptr) {
        g_source_destroy(pause);
        g_source_unref(pause);
      }
      if (stream != nullptr)
        g_object_unref(stream);
      if (message != nullptr)
        g_object_unref(message);
      g_object_unref(cancellable);
    }
    std::uint64_t id = 0;
    DownloadRequest request;
    DownloadListener listener;
    std::unique_ptr<DownloadTarget> target;
    GCancellable* cancellable = nullptr;
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    GSource* pause = nullptr;
    bool io_pending = false;
    bool awaiting_cookies = false;
    std::string address;  // the one asked now, after redirects
    int redirects = 0;
    std::string validator;
    std::optional<std::uint64_t> total;
    bool chunked = false;   // the answer's body comes in chunks
    std::size_t drops = 0;  // since the last real progress
    std::size_t tries = 0;  // after a drop, in all
    // The size the file must reach for the next drop to count the tries
    // from the start again.
    std::uint64_t progress_mark = 0;
    bool begun = false;  // counted among those at once
    gint64 last_progress = 0;
    std::vector<char> buffer;
    // Set once the file has its name.
    std::optional<DownloadDone> done;
  };

  void SetUp() {
    // The default of two connections to a host would make the others wait.
    const int connections = static_cast<int>(settings_.at_once);
    session_ = soup_session_new_with_options("max-conns-per-host", connections, "max-conns",
                                             connections * 2, nullptr);
    // The file's bytes as the server stores them: a range of a compressed
    // body would not be a range of the file.
    soup_session_remove_feature_by_type(session_, SOUP_TYPE_CONTENT_DECODER);
    soup_session_set_timeout(session_, kStallSeconds);
    network_changed_ = g_signal_connect_data(
        g_network_monitor_get_default(), "network-changed", G_CALLBACK(&Engine::OnNetworkChanged),
        new std::shared_ptr<Link>(link_),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Link>*>(data); },
        GConnectFlags(0));
  }

  void TearDown() {
    g_signal_handler_disconnect(g_network_monitor_get_default(), network_changed_);
    soup_session_abort(session_);
    g_object_unref(session_);
  }

  void Report(std::function<void()> report) {
    if (!stopping_ && settings_.post)
      settings_.post(std::move(report));
  }

  void Pump() {
    if (stopping_)
      return;
    while (active_ < settings_.at_once && !waiting_.empty()) {
      const std::uint64_t id = waiting_.front();
      waiting_.pop_front();
      ++active_;
      Job& job = *jobs_.at(id);
      job.begun = true;
      auto target = DownloadTarget::Open(job.request.folder, job.request.name);
      if (target.is_error()) {
        Finish(job, DownloadFailure{FromOpen(target.error())});
        continue;
      }
      job.target = target.release_value();
      job.buffer.resize(kReadSize);
      Request(job);
    }
  }

  void Request(Job& job) {
    job.address = job.request.url;
    job.redirects = 0;
    AskCookies(job);
  }

  void AskCookies(Job& job) {
    if (!settings_.cookies)
      return Send(job, "");
    job.awaiting_cookies = true;
    settings_.cookies->HeaderFor(
        job.address, [link = link_, id = job.id, address = job.address](std::string header) {
          link->Post([id, address, header = std::move(header)](Engine& engine) {
            auto found = engine.jobs_.find(id);
            if (found == engine.jobs_.end() || !found->second->awaiting_cookies ||
                found->second->address != address)
              return;
            found->second->awaiting_cookies = false;
            engine.Send(*found->second, header);
          });
        });
  }

  void Send(Job& job, const std::string& cookie_header) {
    if (job.message != nullptr)
      g_clear_object(&job.message);
    job.message = soup_message_new("GET", job.address.c_str());
    if (job.message == nullptr)
      return Finish(job, DownloadFailure{DownloadError::kUrl});
    soup_message_add_flags(job.message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(job.message);
    soup_message_headers_replace(headers, "Accept-Encoding", "identity");
    if (!cookie_header.empty())
      soup_message_headers_replace(headers, "Cookie", cookie_header.c_str());
    // Without a validator a range could splice two versions of the file.
    if (job.target->size() > 0 && job.validator.empty()) {
      if (auto restarted = job.target->Restart(); restarted.is_error())
        return Finish(job, DownloadFailure{FromWrite(restarted.error())});
    }
    if (job.target->size() > 0) {
      const std::string range = "bytes=" + std::to_string(job.target->size()) + "-";
      soup_message_headers_replace(headers, "Range", range.c_str());
      soup_message_headers_replace(headers, "If-Range", job.validator.c_str());
    }
    job.io_pending = true;
    soup_session_send_async(session_, job.message, G_PRIORITY_DEFAULT, job.cancellable,
                            &Engine::OnSent, new Token{this, job.id});
  }

  // Names the job an asynchronous call belongs to; the job is found again by
  // its id, since it may have been cancelled in between.
  struct Token {
    Engine* engine;
    std::uint64_t id;
  };

  static void OnSent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Token> token(static_cast<Token*>(data));
    GError* error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    Job& job = *token->engine->jobs_.at(token->id);
    job.io_pending = false;
    token->engine->Answered(job, stream, error);
  }

  void Answered(Job& job, GInputStream* stream, GError* error) {
    if (g_cancellable_is_cancelled(job.cancellable) || error != nullptr) {
      if (stream != nullptr)
        g_object_unref(stream);
      return SendFailed(job, error);
    }
    job.stream = stream;
    SoupMessageHeaders* headers = soup_message_get_response_headers(job.message);
    if (settings_.cookies)
      KeepResponseCookies(*settings_.cookies, job.address, headers);
    const guint status = soup_message_get_status(job.message);
    if (IsRedirect(status))
      return Redirected(job, headers, status);
    if (status == 206 && job.target->size() > 0)
      return GotRange(job, headers);
    if (status == 200)
      return GotWhole(job, headers);
    g_clear_object(&job.stream);
    Finish(job, DownloadFailure{DownloadError::kHttp, status});
  }

  // Takes `error`, which is none when the send was cancelled.
  void SendFailed(Job& job, GError* error) {
    const bool tls = error != nullptr && error->domain == G_TLS_ERROR;
    const bool descriptors = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TOO_MANY_OPEN_FILES);
    g_clear_error(&error);
    if (g_cancellable_is_cancelled(job.cancellable))
      return Finish(job, DownloadFailure{DownloadError::kAbort});
    // A certificate that does not verify will not verify on the next try.
    if (tls)
      return Finish(job, DownloadFailure{DownloadError::kNetwork});
    if (descriptors)
      return Finish(job, DownloadFailure{DownloadError::kDescriptors});
    Dropped(job);
  }

  void Redirected(Job& job, SoupMessageHeaders* headers, guint status) {
    const char* location = soup_message_headers_get_one(headers, "Location");
    g_clear_object(&job.stream);
    if (location == nullptr || ++job.redirects > kMaxRedirects)
      return Finish(job, DownloadFailure{DownloadError::kHttp, status});
    char* next =
        g_uri_resolve_relative(job.address.c_str(), location, G_URI_FLAGS_ENCODED, nullptr);
    const std::string next_address = next != nullptr ? next : "";
    g_free(next);
    if (!IsDownloadAddress(next_address))
      return Finish(job, DownloadFailure{DownloadError::kUrl});
    job.address = next_address;
    AskCookies(job);
  }

  // The rest of the file after the bytes on disk, as asked.
  void GotRange(Job& job, SoupMessageHeaders* headers) {
    goffset start = 0;
    goffset end = 0;
    goffset total = -1;
    // Not the range asked for, or a range of another version of the file
    // than the bytes on disk (a server that ignores If-Range): start over
    // with the whole file.
    if (!soup_message_headers_get_content_range(headers, &start, &end, &total) ||
        static_cast<std::uint64_t>(start) != job.target->size() ||
        ResponseValidator(headers) != job.validator) {
      g_clear_object(&job.stream);
      job.validator.clear();
      return Request(job);
    }
    job.total = total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt;
    ReadBody(job, headers);
  }

  // The whole file: a first answer, or the file changed since the range was
  // asked for (If-Range failed).
  void GotWhole(Job& job, SoupMessageHeaders* headers) {
    if (job.target->size() > 0) {
      if (auto restarted = job.target->Restart(); restarted.is_error())
        return Finish(job, DownloadFailure{FromWrite(restarted.error())});
    }
    job.validator = ResponseValidator(headers);
    job.total = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
                    ? std::optional<std::uint64_t>(soup_message_headers_get_content_length(headers))
                    : std::nullopt;
    ReadBody(job, headers);
  }

  void ReadBody(Job& job, SoupMessageHeaders* headers) {
    job.chunked = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CHUNKED;
    if (job.request.size && job.total && *job.total != *job.request.size) {
      g_clear_object(&job.stream);
      return Finish(job, DownloadFailure{DownloadError::kSize});
    }
    Read(job);
  }

  void Read(Job& job) {
    job.io_pending = true;
    g_input_stream_read_async(job.stream, job.buffer.data(), job.buffer.size(), G_PRIORITY_DEFAULT,
                              job.cancellable, &Engine::OnRead, new Token{this, job.id});
  }

  static void OnRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Token> token(static_cast<Token*>(data));
    GError* error = nullptr;
    const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    Job& job = *token->engine->jobs_.at(token->id);
    job.io_pending = false;
    token->engine->GotBytes(job, read, error);
  }

  void GotBytes(Job& job, gssize read, GError* error) {
    if (g_cancellable_is_cancelled(job.cancellable)) {
      g_clear_error(&error);
      return Finish(job, DownloadFailure{DownloadError::kAbort});
    }
    if (error != nullptr) {
      g_clear_error(&error);
      g_clear_object(&job.stream);
      return Dropped(job);
    }
    if (read == 0) {
      // A connection closed before the length it announced, or before the
      // closing chunk, is a drop.
      const bool cut =
          job.chunked && libsoup_chunked_end::BodyEnd(job.stream) == libsoup_chunked_end::End::kCut;
      g_clear_object(&job.stream);
      if (cut || (job.total && job.target->size() != *job.total))
        return Dropped(job);
      return Complete(job);
    }
    if (auto appended =
            job.target->Append(std::string_view(job.buffer.data(), static_cast<std::size_t>(read)));
        appended.is_error())
      return Finish(job, DownloadFailure{FromWrite(appended.error())});
    if (job.request.size && job.target->size() > *job.request.size)
      return Finish(job, DownloadFailure{DownloadError::kSize});
    const gint64 now = g_get_monotonic_time();
    if (now - job.last_progress >= kProgressMicroseconds) {
      job.last_progress = now;
      ReportProgress(job);
    }
    Read(job);
  }

  void ReportProgress(const Job& job) {
    if (job.listener.progress)
      Report([progress = job.listener.progress, received = job.target->size(), total = job.total] {
        progress(received, total);
      });
  }

  // A server that sends a few bytes before each drop, or the same first
  // part each time, has made no progress: only a gain past the mark counts
  // the tries from the start again, and the tries in all have a cap.
  void Dropped(Job& job) {
    const std::uint64_t size = job.target->size();
    if (size >= job.progress_mark) {
      job.drops = 0;
      std::uint64_t step = kRealProgress;
      if (job.total && *job.total > size)
        step = std::clamp<std::uint64_t>((*job.total - size) / 10, 1, kRealProgress);
      job.progress_mark = size + step;
    }
    if (job.drops >= settings_.pauses.size() || job.tries >= settings_.max_tries)
      return Finish(job, DownloadFailure{DownloadError::kNetwork});
    ++job.tries;
    const auto pause = settings_.pauses[job.drops++];
    job.pause = g_timeout_source_new(static_cast<guint>(pause.count()));
    g_source_set_callback(job.pause, &Engine::OnPauseOver, new Token{this, job.id},
                          [](gpointer data) { delete static_cast<Token*>(data); });
    g_source_attach(job.pause, worker_.context());
  }

  static gboolean OnPauseOver(gpointer data) {
    auto* token = static_cast<Token*>(data);
    token->engine->Resume(*token->engine->jobs_.at(token->id));
    return G_SOURCE_REMOVE;
  }

  void Resume(Job& job) {
    if (job.pause != nullptr) {
      g_source_destroy(job.pause);
      g_source_unref(job.pause);
      job.pause = nullptr;
    }
    Request(job);
  }

  // The network is back: a download waiting out a pause tries at once. The
  // monitor is the process's own and may speak on any thread.
  static void OnNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
    if (!available)
      return;
    (*static_cast<std::shared_ptr<Link>*>(data))->Post([](Engine& engine) {
      std::vector<std::uint64_t> paused;
      for (const auto& [id, job] : engine.jobs_)
        if (job->pause != nullptr && !job->done)
          paused.push_back(id);
      for (std::uint64_t id : paused)
        engine.Resume(*engine.jobs_.at(id));
    });
  }

  void Complete(Job& job) {
    const std::uint64_t size = job.target->size();
    const std::string sha256 = job.target->Sha256();
    if (job.request.size && size != *job.request.size)
      return Finish(job, DownloadFailure{DownloadError::kSize});
    if (job.request.sha256 && g_ascii_strcasecmp(job.request.sha256->c_str(), sha256.c_str()) != 0)
      return Finish(job, DownloadFailure{DownloadError::kChecksum});
    if (auto committed = job.target->Commit(); committed.is_error())
      return Finish(job, DownloadFailure{FromOpen(committed.error())});
    // The file has its name: a cancel comes too late from here on, the one
    // from within the last progress report included.
    job.done = DownloadDone{size, sha256};
    ReportLast(job);
  }

  // The last report with the whole size, no sooner than the interval after
  // the one before it, then the end.
  void ReportLast(Job& job) {
    const gint64 wait = job.last_progress + kProgressMicroseconds - g_get_monotonic_time();
    if (job.last_progress != 0 && wait > 0) {
      job.pause = g_timeout_source_new(static_cast<guint>(wait / 1000 + 1));
      g_source_set_callback(
          job.pause,
          [](gpointer data) {
            auto* token = static_cast<Token*>(data);
            Job& waited = *token->engine->jobs_.at(token->id);
            g_source_unref(waited.pause);
            waited.pause = nullptr;
            waited.last_progress = 0;
            token->engine->ReportLast(waited);
            return G_SOURCE_REMOVE;
          },
          new Token{this, job.id}, [](gpointer data) { delete static_cast<Token*>(data); });
      g_source_attach(job.pause, worker_.context());
      return;
    }
    ReportProgress(job);
    Finish(job, *job.done);
  }

  void Finish(Job& job, DownloadOutcome outcome) {
    const std::uint64_t id = job.id;
    if (job.begun)
      --active_;
    std::erase(waiting_, id);
    auto finished = std::move(job.listener.finished);
    // The partial file goes with the job, before the page hears of the end.
    jobs_.erase(id);
    if (finished)
      Report([finished = std::move(finished), outcome = std::move(outcome)] { finished(outcome); });
    Pump();
  }

  // How what answers on other threads, later (the session's cookies, the
  // network monitor), reaches the engine while it lives, and nothing after.
  class Link {
   public:
    explicit Link(Engine* engine) : engine_(engine) {}
    void Post(std::function<void(Engine&)> function) {
      std::lock_guard lock(mutex_);
      if (engine_ != nullptr)
        engine_->PostHere(
            [engine = engine_, function = std::move(function)] { function(*engine); });
    }
    void Cut() {
      std::lock_guard lock(mutex_);
      engine_ = nullptr;
    }

   private:
    std::mutex mutex_;
    Engine* engine_;
  };

  const DownloaderSettings settings_;
  const std::shared_ptr<Link> link_ = std::make_shared<Link>(this);
  GlibWorker worker_;
  // The worker's alone.
  SoupSession* session_ = nullptr;
  gulong network_changed_ = 0;
  std::map<std::uint64_t, std::unique_ptr<Job>> jobs_;
  std::deque<std::uint64_t> waiting_;
  std::size_t active_ = 0;
  bool stopping_ = false;
};

Downloader::Downloader(DownloaderSettings settings)
    : engine_(std::make_unique<Engine>(std::move(settings))) {}

Downloader::~Downloader() = default;

void Downloader::Start(std::uint64_t id, DownloadRequest request, DownloadListener listener) {
  engine_->PostHere([engine = engine_.get(), id, request = std::move(request),
                     listener = std::move(listener)]() mutable {
    engine->Start(id, std::move(request), std::move(listener));
  });
}

void Downloader::RemoveLeftPartials(std::string folder) {
  engine_->PostHere(
      [engine = engine_.get(), folder = std::move(folder)] { engine->RemoveLeftPartials(folder); });
}

void Downloader::Cancel(std::uint64_t id) {
  engine_->PostHere([engine = engine_.get(), id] { engine->CancelJob(id); });
}

}  // namespace bz
