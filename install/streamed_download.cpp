/*
 * Downloads an archive on a thread of its own while callers on other threads read the part that is
 * already there. The thread collects the archive's tail with range requests, writes it into a new
 * file of full size, then requests the whole body and fills in the front, in order. The mutex
 * guards what both sides share: how the download began, how it ended and how far it has come; one
 * condition variable wakes the waiting callers. Callers wait for the beginning first, then for the
 * bytes they need, then for the end, which carries the digest.
 */
#include "install/streamed_download.h"

#include <fcntl.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <libsoup/soup.h>
#include <mutex>
#include <thread>

#include "common/syscall.h"
#include "downloads/response_cookies.h"
#include "downloads/response_validator.h"
#include "downloads/sha256_pipe.h"
#include "install/archive_end.h"

namespace bz {

namespace {

// The first look at the archive's end: its comment at its longest and the
// directory of some thousands of entries.
constexpr std::uint64_t kEndAsked = 1024 * 1024;
// The most of its end an archive may need before its entries; a larger
// directory is downloaded the ordinary way.
constexpr std::uint64_t kLongestEnd = 64 * 1024 * 1024;
// Bounds the looks at the tail, so that a directory which seems to start ever earlier ends in a
// fall-back and not in endless requests.
constexpr int kEndLooks = 4;
constexpr std::size_t kReadSize = 256 * 1024;
// Libsoup applies this to a socket that stays silent, not to the whole transfer, so a long
// download may take longer.
constexpr guint kStallSeconds = 60;
constexpr auto kCookieWait = std::chrono::seconds(10);

template <typename T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;

// Members go in reverse order, so the stream is released before its message.
struct Reply {
  Owned<SoupMessage> message;
  Owned<GInputStream> stream;
};

// Both offsets are included, as in Content-Range: the length is end - start + 1.
struct Range {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // the last byte's offset
  std::uint64_t total = 0;
  std::string validator;
};

// A range answer that says which bytes of how many, from a server that says
// it answers ranges.
std::optional<Range> RangeOf(const Reply& reply) {
  // A server that ignores the range answers 200 with the whole body, which is of no use for a look
  // at the end.
  if (soup_message_get_status(reply.message.get()) != 206)
    return std::nullopt;
  SoupMessageHeaders* headers = soup_message_get_response_headers(reply.message.get());
  const char* accepts = soup_message_headers_get_list(headers, "Accept-Ranges");
  if (accepts == nullptr || !soup_header_contains(accepts, "bytes"))
    return std::nullopt;
  goffset start = 0;
  goffset end = 0;
  // Libsoup gives -1 for a total the server left as "*"; the check below refuses it.
  goffset total = -1;
  // From here on 0 <= start <= end < total, so the casts to unsigned keep their values. "bytes
  // 0-99/100" passes, "bytes 0-100/100" does not.
  if (!soup_message_headers_get_content_range(headers, &start, &end, &total) || total <= 0 ||
      start < 0 || end < start || end >= total)
    return std::nullopt;
  return Range{static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end),
               static_cast<std::uint64_t>(total), ResponseValidator(headers)};
}

// Writes at a given offset and leaves the descriptor's own position alone, which its duplicates
// share.
ErrorOr<void> WriteAll(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR)
      continue;
    // A write of nothing is told as a full disk; trying it again could loop for ever.
    if (written <= 0)
      return Error::FromSyscall("write", written < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

// What a cookie answer that may come late, or never, lands in.
struct CookieWait {
  std::mutex mutex;
  std::condition_variable answered;
  // No value means no answer yet; an empty string is an answer, and Send then leaves the Cookie
  // header out.
  std::optional<std::string> header;
};

}  // namespace

class StreamedDownload::Fetch {
 public:
  explicit Fetch(StreamedRequest request)
      : request_(std::move(request)), cancellable_(g_cancellable_new()) {
    // Started in the body, when the members that Run uses at once have their first values.
    thread_ = std::thread([this] { Run(); });
  }

  // The join comes before made_ is read and the cancellable released, since the thread uses both
  // until it ends.
  ~Fetch() {
    Cancel();
    thread_.join();
    // Only a file made here is removed, not one that had the name before. Descriptors already
    // handed out keep working without the name.
    if (made_)
      (void)sys::UnlinkAt(request_.folder, request_.name, 0);
    g_object_unref(cancellable_);
  }

  Begun WaitBegun() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return begun_.has_value(); });
    if (const auto* streaming = std::get_if<Streaming>(&*begun_)) {
      // Every call gets a descriptor of its own, and begun_ keeps its one for later calls. If
      // duplicating fails, only this call fails; the download goes on.
      auto archive = sys::Duplicate(streaming->archive.get());
      if (archive.is_error())
        return DownloadFailure{DownloadError::kDescriptors};
      return Streaming{archive.release_value()};
    }
    if (std::holds_alternative<FallBack>(*begun_))
      return FallBack{};
    return std::get<DownloadFailure>(*begun_);
  }

  // Call after WaitBegun has returned Streaming: until then tail_offset_ is 0 and any `end` would
  // count as there. With a total of 10000000 and a tail from 8951424, Arrived(10000000) is true
  // once 8951424 bytes have come in order.
  bool Arrived(std::uint64_t end) {
    std::unique_lock lock(mutex_);
    const auto there = [&] { return received_ >= std::min(end, tail_offset_); };
    changed_.wait(lock, [&] { return cancelled_ || failed_ || ended_.has_value() || there(); });
    return !cancelled_ && !failed_ && there();
  }

  // May be true before WaitEnded returns: the read that finds the body's end and the digest come
  // after the last byte. Before the download begins both counts are 0, hence the first test.
  bool Whole() {
    std::lock_guard lock(mutex_);
    return total_ > 0 && received_ == total_;
  }

  Ended WaitEnded() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_.has_value(); });
    return *ended_;
  }

  void Cancel() {
    {
      // Set before the cancellable is triggered, so that a request broken off by it is seen as
      // kAbort and not as a fall-back.
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    g_cancellable_cancel(cancellable_);
  }

 private:
  void Run() {
    SoupSession* session = soup_session_new();
    // The archive's bytes as stored: a range of a compressed body would not
    // be a range of the archive.
    soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
    soup_session_set_timeout(session, kStallSeconds);
    Ended ended = Stream(session);
    soup_session_abort(session);
    g_object_unref(session);
    {
      std::lock_guard lock(mutex_);
      // Stream ended before it could begin, so whoever is in WaitBegun gets the reason from here.
      if (!begun_) {
        if (const auto* failure = std::get_if<DownloadFailure>(&ended))
          begun_ = *failure;
        else
          begun_ = FallBack{};
      }
      if (!std::holds_alternative<DownloadDone>(ended))
        failed_ = true;
      // A cancel that comes before this point wins even over a finished download.
      if (cancelled_)
        ended = DownloadFailure{DownloadError::kAbort};
      ended_ = std::move(ended);
    }
    changed_.notify_all();
  }

  bool Cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  std::optional<std::string> Cookie() {
    if (!request_.cookies)
      return "";
    // Shared with the callback, which may still run after the wait has timed out and this function
    // has returned.
    auto wait = std::make_shared<CookieWait>();
    request_.cookies->HeaderFor(request_.url, [wait](std::string header) {
      std::lock_guard lock(wait->mutex);
      wait->header = std::move(header);
      wait->answered.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    wait->answered.wait_for(lock, kCookieWait, [&] { return wait->header.has_value(); });
    return wait->header;
  }

  // Sends a GET of the archive, of `range` when it is not empty; none when
  // no answer came.
  std::optional<Reply> Send(SoupSession* session,
                            const std::string& cookie,
                            const std::string& range,
                            const std::string& if_match) {
    Reply reply;
    reply.message.reset(soup_message_new("GET", request_.url.c_str()));
    if (!reply.message)
      return std::nullopt;
    // A redirect is followed by the ordinary download, which checks each
    // address it is sent to.
    soup_message_add_flags(reply.message.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(reply.message.get());
    // Removing the decoder only stops decoding; this asks the server not to encode, so that
    // offsets and lengths are the archive's.
    soup_message_headers_replace(headers, "Accept-Encoding", "identity");
    if (!cookie.empty())
      soup_message_headers_replace(headers, "Cookie", cookie.c_str());
    if (!range.empty())
      soup_message_headers_replace(headers, "Range", range.c_str());
    if (!if_match.empty())
      soup_message_headers_replace(headers, "If-Match", if_match.c_str());
    GError* error = nullptr;
    // Returns once the headers are in, whatever the status; the callers check that and read the
    // body.
    reply.stream.reset(soup_session_send(session, reply.message.get(), cancellable_, &error));
    g_clear_error(&error);
    if (!reply.stream)
      return std::nullopt;
    if (request_.cookies)
      KeepResponseCookies(*request_.cookies, request_.url,
                          soup_message_get_response_headers(reply.message.get()));
    return reply;
  }

  // Exactly `size` bytes of `stream`; none when fewer or more come.
  std::optional<std::string> ReadExactly(GInputStream* stream, std::uint64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    gsize read = 0;
    GError* error = nullptr;
    const bool ok = g_input_stream_read_all(stream, bytes.data(), bytes.size(), &read, cancellable_,
                                            &error) != 0;
    g_clear_error(&error);
    // At an early end of the stream read_all still succeeds, with a smaller count.
    if (!ok || read != size)
      return std::nullopt;
    char extra = 0;
    if (g_input_stream_read(stream, &extra, 1, cancellable_, nullptr) != 0)
      return std::nullopt;
    return bytes;
  }

  // Falls back where the ordinary download may still succeed; a cancel, a wrong size or trouble
  // with the file is a failure.
  Ended Stream(SoupSession* session) {
    const auto cookie = Cookie();
    if (!cookie)
      return FallBack{};
    // The archive's end.
    auto reply = Send(session, *cookie, "bytes=-" + std::to_string(kEndAsked), "");
    if (Cancelled())
      return DownloadFailure{DownloadError::kAbort};
    if (!reply)
      return FallBack{};
    const auto first = RangeOf(*reply);
    // The range must reach the last byte. An archive shorter than kEndAsked comes whole, with
    // start 0.
    if (!first || first->end + 1 != first->total)
      return FallBack{};
    if (request_.size && first->total != *request_.size)
      return DownloadFailure{DownloadError::kSize};
    const std::uint64_t total = first->total;
    auto tail = ReadExactly(reply->stream.get(), first->end - first->start + 1);
    if (!tail)
      return Cancelled() ? Ended(DownloadFailure{DownloadError::kAbort}) : Ended(FallBack{});
    // From here on `tail` holds exactly the bytes from tail_offset to total.
    std::uint64_t tail_offset = first->start;
    std::optional<std::uint64_t> directory;
    for (int look = 0; look < kEndLooks && !directory; ++look) {
      const ArchiveEnd found = FindArchiveEnd(*tail, tail_offset, total);
      directory = found.directory;
      if (directory)
        break;
      // Each further request must reach further back. This also means tail_offset is above 0 where
      // 1 is taken from it below.
      if (!found.need_from || *found.need_from >= tail_offset ||
          total - *found.need_from > kLongestEnd)
        return FallBack{};
      // Only the part before the tail is fetched: with the tail at 8951424 and need_from 8000000,
      // "bytes=8000000-8951423", which is 951424 bytes.
      const std::uint64_t from = *found.need_from;
      auto more = Send(session, *cookie,
                       "bytes=" + std::to_string(from) + "-" + std::to_string(tail_offset - 1), "");
      if (Cancelled())
        return DownloadFailure{DownloadError::kAbort};
      const auto range = more ? RangeOf(*more) : std::nullopt;
      // The piece must join the tail exactly and come from the same archive, or two versions would
      // be put together.
      if (!range || range->start != from || range->end + 1 != tail_offset ||
          range->total != total || range->validator != first->validator)
        return FallBack{};
      auto before = ReadExactly(more->stream.get(), tail_offset - from);
      if (!before)
        return Cancelled() ? Ended(DownloadFailure{DownloadError::kAbort}) : Ended(FallBack{});
      *tail = *before + *tail;
      tail_offset = from;
    }
    if (!directory)
      return FallBack{};

    // The archive's file, its end in place.
    auto file = sys::OpenAt(request_.folder, request_.name,
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.is_error())
      return DownloadFailure{DownloadError::kName};
    made_ = true;
    // The full length comes first, so that the tail lies at its final offset. The gap reads as
    // zeros until it is filled, which is why readers ask Arrived; disk space for it may still run
    // out later.
    if (::ftruncate(file->get(), static_cast<off_t>(total)) != 0 ||
        WriteAll(file->get(), *tail, tail_offset).is_error())
      return DownloadFailure{DownloadError::kDiskFull};

    // The whole archive, in order, as long as it is the same one.
    const bool strong = first->validator.starts_with("\"");
    // If-Match compares strongly, so a weak validator such as W/"a" would never match. It is not
    // sent, only compared with the answer's below.
    auto whole = Send(session, *cookie, "", strong ? first->validator : "");
    if (Cancelled())
      return DownloadFailure{DownloadError::kAbort};
    if (!whole || soup_message_get_status(whole->message.get()) != 200)
      return FallBack{};
    SoupMessageHeaders* headers = soup_message_get_response_headers(whole->message.get());
    // A chunked answer names no length, so its size could not be checked before the download is
    // announced.
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH ||
        static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)) != total ||
        ResponseValidator(headers) != first->validator)
      return FallBack{};
    {
      // Set together under the lock, so that a caller woken by begun_ finds the offsets that
      // Arrived and Whole need.
      std::lock_guard lock(mutex_);
      tail_offset_ = tail_offset;
      total_ = total;
      // `file` closes when this function returns, while WaitBegun may be called later.
      auto archive = sys::Duplicate(file->get());
      if (archive.is_error())
        return DownloadFailure{DownloadError::kDescriptors};
      begun_ = Streaming{archive.release_value()};
    }
    changed_.notify_all();
    return ReadBody(whole->stream.get(), file->get(), *tail, tail_offset, total);
  }

  // Hashes the whole body as it comes, the part already held in the tail included, so the digest
  // covers one answer from start to end.
  Ended ReadBody(GInputStream* stream,
                 int file,
                 const std::string& tail,
                 std::uint64_t tail_offset,
                 std::uint64_t total) {
    Sha256Pipe hash;
    std::uint64_t received = 0;
    for (;;) {
      std::string buffer = hash.Spare();
      buffer.resize(kReadSize);
      GError* error = nullptr;
      const gssize read =
          g_input_stream_read(stream, buffer.data(), buffer.size(), cancellable_, &error);
      g_clear_error(&error);
      if (Cancelled())
        return DownloadFailure{DownloadError::kAbort};
      // A drop: the ordinary download starts over and resumes.
      if (read < 0 || (read == 0 && received != total) ||
          received + static_cast<std::uint64_t>(read) > total)
        return FallBack{};
      // Only reached with received == total; this last empty read shows that the body is not
      // longer than promised.
      if (read == 0)
        break;
      const std::uint64_t end = received + static_cast<std::uint64_t>(read);
      // The end was written first; what arrives there must be the same.
      if (end > tail_offset) {
        // A read may straddle the tail's start. With the tail at 8951424, 262144 bytes read at
        // 8912896 are split: the last 223616 are compared, the first 38528 written.
        const std::uint64_t from = std::max(received, tail_offset);
        if (std::memcmp(buffer.data() + (from - received), tail.data() + (from - tail_offset),
                        static_cast<std::size_t>(end - from)) != 0)
          return FallBack{};
      }
      // The tail is not written again, since readers may be using it already.
      if (received < tail_offset) {
        const std::uint64_t below = std::min(end, tail_offset) - received;
        if (WriteAll(file, std::string_view(buffer.data(), static_cast<std::size_t>(below)),
                     received)
                .is_error())
          return DownloadFailure{DownloadError::kDiskFull};
      }
      // Cut to what was read, so that the unfilled rest is not hashed. Feed takes the buffer away,
      // so comparing and writing come before it.
      buffer.resize(static_cast<std::size_t>(read));
      hash.Feed(std::move(buffer));
      received = end;
      // Told before the bytes count as arrived, so that no report of the
      // download follows one of the unpacking that waited for them.
      if (request_.progress)
        request_.progress(received, total);
      {
        // Counted only after the write, so that a reader let through by Arrived finds the bytes in
        // the file.
        std::lock_guard lock(mutex_);
        received_ = received;
      }
      changed_.notify_all();
    }
    return DownloadDone{total, hash.Digest()};
  }

  const StreamedRequest request_;
  // One for all requests: once cancelled, later ones fail as well.
  GCancellable* cancellable_;
  bool made_ = false;  // the download's thread's until it ends

  std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false;
  bool failed_ = false;
  // Set once and kept, so late callers get the same answer.
  std::optional<Begun> begun_;
  std::optional<Ended> ended_;
  std::uint64_t received_ = 0;
  std::uint64_t tail_offset_ = 0;
  std::uint64_t total_ = 0;
  std::thread thread_;
};

StreamedDownload::StreamedDownload(StreamedRequest request)
    : fetch_(std::make_unique<Fetch>(std::move(request))) {}

// Defined here, where Fetch is a complete type, as the unique_ptr needs to destroy it.
StreamedDownload::~StreamedDownload() = default;

StreamedDownload::Begun StreamedDownload::WaitBegun() {
  return fetch_->WaitBegun();
}

bool StreamedDownload::Arrived(std::uint64_t end) {
  return fetch_->Arrived(end);
}

bool StreamedDownload::Whole() {
  return fetch_->Whole();
}

StreamedDownload::Ended StreamedDownload::WaitEnded() {
  return fetch_->WaitEnded();
}

void StreamedDownload::Cancel() {
  fetch_->Cancel();
}

}  // namespace bz
