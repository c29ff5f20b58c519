/*
 * Turns the page's messages into jobs for a downloader and an installer, and their progress and
 * outcomes into events on the page's document. Take() reads a message and passes it to a start
 * method, which files the job's number from next_id_ under the page's own number in running_ or
 * installs_. The listeners built there remember the document_ they began under, and Answer() drops
 * what belongs to an earlier one. NewDocument() cancels and forgets the jobs; Close() destroys
 * both workers, after which Take() does nothing.
 */
#include "platform/gtk/downloads/page_downloads.h"

#include <cmath>
#include <libsoup/soup.h>
#include <optional>
#include <vector>

#include "common/app_path.h"
#include "common/json_text.h"
#include "common/user_database.h"
#include "downloads/download_cookie_rules.h"
#include "platform/gtk/engine/webkit_compat.h"
#include "platform/gtk/relay/page_scripts.h"

namespace bz {

namespace {

// Script numbers stay exact up to 2^53.
constexpr double kLargestExact = 9007199254740991.0;

// The cookies of the web view's session, read and written on the UI thread
// through the engine's cookie manager.
class ViewCookies final : public DownloadCookies {
 public:
  // Takes its own reference on the manager, which the shared pointer's deleter gives back when the
  // last copy goes.
  ViewCookies(WebKitCookieManager* manager, std::function<void(std::function<void()>)> dispatch)
      : manager_(WEBKIT_COOKIE_MANAGER(g_object_ref(manager)), &g_object_unref),
        dispatch_(std::move(dispatch)) {}

  // The posted function captures the manager, not this object, so it can still run after this
  // object is gone. The answer moves to the heap because the engine's callback carries a single
  // pointer.
  void HeaderFor(std::string url, std::function<void(std::string)> answer) override {
    dispatch_([manager = manager_, url = std::move(url), answer = std::move(answer)]() mutable {
      webkit_cookie_manager_get_cookies(
          manager.get(), url.c_str(), nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes the heap copy back, so it is freed however the callback ends.
            std::unique_ptr<std::function<void(std::string)>> answer(
                static_cast<std::function<void(std::string)>*>(data));
            // With no error asked for, a failed read looks like an empty cookie list, and the
            // answer is an empty string.
            GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                      result, nullptr);
            GSList* list = nullptr;
            // The engine gives a GList and libsoup wants a GSList. The second list borrows the
            // cookies, so only its nodes are freed below, and the cookies are freed once, with the
            // first list.
            for (GList* item = cookies; item != nullptr; item = item->next)
              list = g_slist_append(list, item->data);
            char* header = list != nullptr ? soup_cookies_to_cookie_header(list) : nullptr;
            (*answer)(header != nullptr ? header : "");
            g_free(header);
            g_slist_free(list);
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          },
          new std::function<void(std::string)>(std::move(answer)));
    });
  }

  void Store(std::string url, std::vector<std::string> set_cookies) override {
    dispatch_([manager = manager_, url = std::move(url), set_cookies = std::move(set_cookies)] {
      GUri* origin = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
      // Without an origin there is nothing to parse the cookies against, so none is stored.
      if (origin == nullptr)
        return;
      for (const std::string& value : set_cookies) {
        if (SoupCookie* cookie = ParseDownloadCookie(value.c_str(), origin)) {
          // No callback is given, so the outcome of the addition is not reported. The cookie
          // remains this loop's to free.
          webkit_cookie_manager_add_cookie(manager.get(), cookie, nullptr, nullptr, nullptr);
          soup_cookie_free(cookie);
        }
      }
      g_uri_unref(origin);
    });
  }

 private:
  // Shared with the functions on their way to the UI thread.
  const std::shared_ptr<WebKitCookieManager> manager_;
  const std::function<void(std::function<void()>)> dispatch_;
};

// A member of the relay's message, or nullopt when it is missing or of
// another type.
std::optional<std::string> TextMember(JSCValue* message, const char* name) {
  // A missing member comes back as an undefined value, not as null. The type check must precede
  // the conversion, which would otherwise yield the text "undefined".
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::optional<std::string> text;
  if (jsc_value_is_string(member)) {
    char* value = jsc_value_to_string(member);
    text = value;
    g_free(value);
  }
  g_object_unref(member);
  return text;
}

// Accepts whole numbers from 0 to 2^53 - 1: 3.0 gives 3, while -1, 1.5 and NaN give nullopt. 2^53
// itself is refused, since 2^53 + 1 rounds to the same double.
std::optional<std::uint64_t> CountMember(JSCValue* message, const char* name) {
  JSCValue* member = jsc_value_object_get_property(message, name);
  std::optional<std::uint64_t> count;
  if (jsc_value_is_number(member)) {
    const double value = jsc_value_to_double(member);
    if (value >= 0 && value <= kLargestExact && std::floor(value) == value)
      count = static_cast<std::uint64_t>(value);
  }
  g_object_unref(member);
  return count;
}

// Exactly 64 hexadecimal digits, in either case.
bool IsSha256(const std::string& text) {
  if (text.size() != 64)
    return false;
  for (char c : text)
    if (!g_ascii_isxdigit(c))
      return false;
  return true;
}

// An unknown count becomes the script's null, so the member is still present in the event.
std::string Number(std::optional<std::uint64_t> value) {
  return value ? std::to_string(*value) : "null";
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  AppendJsonText(json, text);
  json.push_back('"');
  return json;
}

// Only a boolean true counts: a missing member, 1 or the text "true" gives false.
bool TrueMember(JSCValue* message, const char* name) {
  JSCValue* member = jsc_value_object_get_property(message, name);
  const bool yes = jsc_value_is_boolean(member) && jsc_value_to_boolean(member);
  g_object_unref(member);
  return yes;
}

}  // namespace

PageDownloads::PageDownloads(WebKitWebView* view,
                             std::function<void(std::function<void()>)> dispatch,
                             std::function<void(std::string)> evaluate)
    : dispatch_(std::move(dispatch)), evaluate_(std::move(evaluate)) {
  DownloaderSettings settings;
  settings.post = dispatch_;
  settings.cookies = std::make_shared<ViewCookies>(compat::CookieManager(view), dispatch_);
  InstallerSettings installs;
  installs.post = dispatch_;
  // Downloads and installs share one cookie object, and so one session.
  installs.cookies = settings.cookies;
  installs.unpack = ProgramUnpacker();
  downloader_ = std::make_unique<Downloader>(std::move(settings));
  installer_ = std::make_unique<Installer>(std::move(installs));
  // Partial files and staging folders of a program that was killed, or lost
  // its display, are left behind; those of another running window stay.
  if (std::string folder = DoGetAppPath().path; !folder.empty()) {
    // This call must stay ahead of the next, which moves the folder's path away.
    downloader_->RemoveLeftPartials(folder);
    installer_->RemoveLeftStaging(std::move(folder));
  }
}

PageDownloads::~PageDownloads() {
  Close();
}

void PageDownloads::Take(JSCValue* message) {
  if (!downloader_ || !jsc_value_is_object(message))
    return;
  // A cancel wins over any other member of the message. Downloads and installs are numbered
  // separately by the page, so 5 may name one of both, and then both are cancelled. The entries
  // stay until the jobs finish or the document changes.
  if (auto cancel = CountMember(message, "cancel")) {
    if (auto found = running_.find(*cancel); found != running_.end())
      downloader_->Cancel(found->second);
    if (auto found = installs_.find(*cancel); found != installs_.end())
      installer_->Cancel(found->second);
    return;
  }
  // A number still in use by an install or removal starts no second one; the message falls through
  // to the checks below.
  if (auto install = CountMember(message, "install"); install && installs_.count(*install) == 0)
    return StartInstall(message, *install);
  if (auto remove = CountMember(message, "remove"); remove && installs_.count(*remove) == 0)
    return StartRemoval(message, *remove);
  if (auto start = CountMember(message, "start"); start && running_.count(*start) == 0)
    StartDownload(message, *start);
}

void PageDownloads::StartDownload(JSCValue* message, std::uint64_t page_id) {
  DownloadRequest request;
  auto url = TextMember(message, "url");
  auto name = TextMember(message, "name");
  if (!url || !name)
    return;
  request.url = std::move(*url);
  request.name = std::move(*name);
  request.sha256 = TextMember(message, "sha256");
  request.size = CountMember(message, "size");
  if (request.sha256 && !IsSha256(*request.sha256))
    return;
  // The data folder as the page's file writes take it, each time anew.
  request.folder = DoGetAppPath().path;
  // Downloads and installs draw from one counter that a new document does not reset, so a
  // cancelled job still ending shares its number with no later one.
  const std::uint64_t id = ++next_id_;
  running_.emplace(page_id, id);
  DownloadListener listener;
  const std::uint64_t document = document_;
  listener.progress = [this, document, page_id](std::uint64_t received,
                                                std::optional<std::uint64_t> total) {
    Answer(document, page_id,
           "\"received\":" + std::to_string(received) + ",\"total\":" + Number(total));
  };
  listener.finished = [this, document, page_id](const DownloadOutcome& outcome) {
    // The next document may use the same page number. Without this check, the end of an old
    // download would erase the new document's entry.
    if (document == document_)
      running_.erase(page_id);
    if (const auto* done = std::get_if<DownloadDone>(&outcome)) {
      Answer(document, page_id,
             "\"size\":" + std::to_string(done->size) + ",\"sha256\":\"" + done->sha256 + "\"");
      return;
    }
    const auto& failure = std::get<DownloadFailure>(outcome);
    std::string detail = "\"error\":\"";
    detail.append(DownloadErrorName(failure.error)).append("\"");
    if (failure.error == DownloadError::kHttp)
      detail.append(",\"status\":").append(std::to_string(failure.http_status));
    Answer(document, page_id, std::move(detail));
  };
  // The listener is called directly here, so the page gets its failure before Take() returns and
  // the downloader sees nothing of the request.
  if (request.folder.empty()) {
    running_.erase(page_id);
    listener.finished(DownloadFailure{DownloadError::kName});
    return;
  }
  downloader_->Start(id, std::move(request), std::move(listener));
}

// Serves installs and removals alike. As with downloads, the entry is erased only if the document
// is still the one that asked.
InstallListener PageDownloads::InstallAnswers(std::uint64_t page_id) {
  InstallListener listener;
  const std::uint64_t document = document_;
  listener.progress = [this, document, page_id](const InstallProgress& progress) {
    std::string detail = "\"phase\":\"";
    detail.append(InstallPhaseName(progress.phase)).append("\",\"bytes\":");
    detail.append(std::to_string(progress.bytes)).append(",\"totalBytes\":");
    detail.append(Number(progress.total_bytes)).append(",\"entries\":");
    detail.append(std::to_string(progress.entries)).append(",\"totalEntries\":");
    detail.append(Number(progress.total_entries));
    Answer(document, page_id, std::move(detail));
  };
  listener.finished = [this, document, page_id](const InstallOutcome& outcome) {
    if (document == document_)
      installs_.erase(page_id);
    if (const auto* done = std::get_if<InstallDone>(&outcome)) {
      std::string detail = "\"path\":" + JsonString(done->path);
      // An outcome without a checksum carries the path alone; size and sha256 are left out
      // together.
      if (!done->sha256.empty())
        detail.append(",\"size\":" + std::to_string(done->size) + ",\"sha256\":\"" + done->sha256 +
                      "\"");
      Answer(document, page_id, std::move(detail));
      return;
    }
    const auto& failure = std::get<InstallFailure>(outcome);
    std::string detail = "\"error\":" + JsonString(failure.name);
    detail.append(",\"message\":").append(JsonString(failure.message));
    if (!failure.path.empty())
      detail.append(",\"path\":").append(JsonString(failure.path));
    if (failure.http_status != 0)
      detail.append(",\"status\":").append(std::to_string(failure.http_status));
    Answer(document, page_id, std::move(detail));
  };
  return listener;
}

void PageDownloads::StartInstall(JSCValue* message, std::uint64_t page_id) {
  InstallRequest request;
  auto source = TextMember(message, "source");
  auto destination = TextMember(message, "destination");
  if (!source || !destination)
    return;
  request.source = std::move(*source);
  request.from_address = TrueMember(message, "fromAddress");
  request.destination = std::move(*destination);
  request.sha256 = TextMember(message, "sha256");
  request.size = CountMember(message, "size");
  request.replace = TrueMember(message, "replace") ? Replace::kYes : Replace::kNo;
  if (request.sha256 && !IsSha256(*request.sha256))
    return;
  if (const auto& home = HomeDirectory(); !home.is_error())
    request.home = home.value();
  request.data_folder = DoGetAppPath().path;
  // The lambda may capture by reference because BeginInstallJob() calls it, if at all, before
  // returning. The request is moved only inside it, after the view of its data_folder has been
  // checked.
  BeginInstallJob(page_id, request.data_folder, [&](std::uint64_t id, InstallListener listener) {
    installer_->Install(id, std::move(request), std::move(listener));
  });
}

void PageDownloads::StartRemoval(JSCValue* message, std::uint64_t page_id) {
  RemoveRequest request;
  auto name = TextMember(message, "name");
  if (!name)
    return;
  request.name = std::move(*name);
  request.data_folder = DoGetAppPath().path;
  BeginInstallJob(page_id, request.data_folder, [&](std::uint64_t id, InstallListener listener) {
    installer_->Remove(id, std::move(request), std::move(listener));
  });
}

void PageDownloads::BeginInstallJob(
    std::uint64_t page_id,
    std::string_view data_folder,
    const std::function<void(std::uint64_t, InstallListener)>& begin) {
  const std::uint64_t id = ++next_id_;
  installs_.emplace(page_id, id);
  InstallListener listener = InstallAnswers(page_id);
  // The job is withdrawn without calling begin, and the page hears the failure through the same
  // listener.
  if (data_folder.empty()) {
    installs_.erase(page_id);
    listener.finished(InstallFailure{"NameError", "there is no data folder", "", 0});
    return;
  }
  begin(id, std::move(listener));
}

// The detail is a run of members without braces. Page number 7 with "received":10,"total":null
// yields {detail:{"id":7,"received":10,"total":null}}.
void PageDownloads::Answer(std::uint64_t document, std::uint64_t page_id, std::string detail) {
  // Close() empties installer_ first, so anything reported while either worker is being destroyed
  // stops here.
  if (document != document_ || !downloader_ || !installer_)
    return;
  std::string statement = "document.dispatchEvent(new CustomEvent(\"";
  statement.append(kDownloadAnswerEvent);
  statement.append("\",{detail:{\"id\":").append(std::to_string(page_id)).append(",");
  statement.append(detail).append("}}))");
  evaluate_(std::move(statement));
}

void PageDownloads::NewDocument() {
  // Must precede the cancels: a job that reports its end from within Cancel() then counts as
  // stale, so it neither answers nor erases from the map being walked.
  ++document_;
  if (downloader_)
    for (const auto& [page_id, id] : running_)
      downloader_->Cancel(id);
  running_.clear();
  if (installer_)
    for (const auto& [page_id, id] : installs_)
      installer_->Cancel(id);
  installs_.clear();
}

// May run twice, at the window's closing and again from the destructor; the second time there is
// nothing left to do.
void PageDownloads::Close() {
  running_.clear();
  installs_.clear();
  // Their ends cancel what runs and remove the partial files and staging
  // folders.
  installer_.reset();
  downloader_.reset();
}

}  // namespace bz
