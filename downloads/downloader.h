// Downloads straight to files beneath the data folder, on a thread of their
// own, beside the operation sequence: a few at once, the rest waiting their
// turn; each resumes a dropped connection with a validated range request.
//
// Threads: Start, Cancel and the destructor may be called from any thread;
// what a download reports goes through `post`, in order, and never after
// the destructor has begun.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloads/download_cookies.h"
#include "downloads/download_outcome.h"

namespace bz {

struct DownloadRequest {
  std::string url;
  // The data folder and the page's name in it.
  std::string folder;
  std::string name;
  std::optional<std::string> sha256;  // hexadecimal, either case
  std::optional<std::uint64_t> size;
};

struct DownloadListener {
  // Bytes in the file so far and the whole size when the server said it;
  // at most every 100 ms, and once more before `finished` with a file.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> progress;
  std::function<void(const DownloadOutcome&)> finished;
};

struct DownloaderSettings {
  // Runs a report where its listener expects it (the UI thread, say).
  std::function<void(std::function<void()>)> post;
  // The web view's session; none sends no cookie.
  std::shared_ptr<DownloadCookies> cookies;
  // The pauses before the tries after a drop; one try per pause.
  std::vector<std::chrono::milliseconds> pauses = {std::chrono::seconds(1), std::chrono::seconds(2),
                                                   std::chrono::seconds(4), std::chrono::seconds(8),
                                                   std::chrono::seconds(16)};
  // The tries after drops in all, however far each got.
  std::size_t max_tries = 30;
  std::size_t at_once = 4;
};

class Downloader {
 public:
  explicit Downloader(DownloaderSettings settings);
  // Cancels every download, removes their partial files and ends the thread.
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // `id` names the download for Cancel; the caller keeps ids distinct.
  void Start(std::uint64_t id, DownloadRequest request, DownloadListener listener);
  // Ends it with kAbort and removes its partial file; nothing when it has ended.
  void Cancel(std::uint64_t id);
  // Removes the partial files in `folder` and beneath it that no running
  // download holds (those of a program that was killed, say), before the
  // downloads started after this call.
  void RemoveLeftPartials(std::string folder);

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace bz
