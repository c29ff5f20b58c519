// The start page's downloads and installs: takes the download, install and
// removal messages the relay hands over, runs them with the web view's own network session (its
// cookies; its proxy and certificate policy are the system's, as the engine's are) and answers only
// the document that asked. A new document in the page's place, or the window's closing, cancels
// them, and their partial files go.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "downloads/downloader.h"
#include "install/installer.h"

namespace bz {

class PageDownloads {
 public:
  // `dispatch` runs a function on the UI thread from any thread; `evaluate`
  // hands a statement to the page's top document on the UI thread.
  PageDownloads(WebKitWebView* view,
                std::function<void(std::function<void()>)> dispatch,
                std::function<void(std::string)> evaluate);
  ~PageDownloads();
  PageDownloads(const PageDownloads&) = delete;
  PageDownloads& operator=(const PageDownloads&) = delete;

  // A message of the relay's download handler, on the UI thread, once the
  // window has checked that the view shows a document the bridge serves.
  void Take(JSCValue* message);
  // Another document takes the page's place: the earlier one's downloads end
  // unanswered.
  void NewDocument();
  // The window has closed: every download ends and its partial file goes
  // before this returns.
  void Close();

 private:
  void StartDownload(JSCValue* message, std::uint64_t page_id);
  void StartInstall(JSCValue* message, std::uint64_t page_id);
  void StartRemoval(JSCValue* message, std::uint64_t page_id);
  InstallListener InstallAnswers(std::uint64_t page_id);
  // Numbers a job of the page's install or removal `page_id` and hands it to
  // `begin`, or fails it at once when there is no data folder.
  void BeginInstallJob(std::uint64_t page_id,
                       std::string_view data_folder,
                       const std::function<void(std::uint64_t, InstallListener)>& begin);
  void Answer(std::uint64_t document, std::uint64_t page_id, std::string detail);

  const std::function<void(std::function<void()>)> dispatch_;
  const std::function<void(std::string)> evaluate_;
  std::unique_ptr<Downloader> downloader_;
  std::unique_ptr<Installer> installer_;
  // UI thread only.
  std::uint64_t document_ = 0;
  std::uint64_t next_id_ = 0;
  // The current document's downloads: its own id to the downloader's.
  std::map<std::uint64_t, std::uint64_t> running_;
  // Its installs and removals, likewise.
  std::map<std::uint64_t, std::uint64_t> installs_;
};

}  // namespace bz
