#include "platform/gtk/relay/page_scripts.h"

#include <gio/gio.h>

#include <string>

#include "common/json_text.h"
#include "platform/gtk/relay/relay_framing.h"
#include "platform/gtk/values/value_message.h"

// Made by glib-compile-resources from the files of platform/gtk/relay/scripts/
// (cmake/PageScripts.cmake).
extern "C" GResource* bz_page_scripts_get_resource(void);

namespace bz {

namespace {

// Where the scripts lie in the resource, and the address each is named by.
constexpr std::string_view kScriptFolder = "/page-scripts/";
constexpr std::string_view kScriptScheme = "resource://";

// The events by which the page shim hands the page's texts to the relay, in
// the document both worlds share.
constexpr std::string_view kEventName = "external-invoke-post";
constexpr std::string_view kDownloadEvent = "brenikzarp-download";
// Followed by "alert" or "confirm"; the event's detail is the panel's text.
constexpr std::string_view kPanelEventPrefix = "external-panel-";
// A document that reaches the top document is about to step through the
// history.
constexpr std::string_view kHistoryStepEvent = "external-history-step";

// A script's configuration object, written as JSON, which is also a script
// value of the same members.
class ConfigObject {
 public:
  ConfigObject& Text(std::string_view key, std::string_view value) {
    Key(key);
    json_ += '"';
    AppendJsonText(json_, value);
    json_ += '"';
    return *this;
  }
  ConfigObject& Number(std::string_view key, std::size_t value) {
    Key(key);
    json_ += std::to_string(value);
    return *this;
  }
  std::string Close() const { return json_ + "}"; }

 private:
  void Key(std::string_view key) {
    json_ += json_.size() == 1 ? "\"" : ",\"";
    AppendJsonText(json_, key);
    json_ += "\":";
  }

  std::string json_ = "{";
};

// The function in `file` called with `config`, its text first so that its
// lines are the file's, and named after the file for the web inspector (the
// engine takes no address for a user script). A file is missing only from a
// faulty build, whose window then has no bridge.
std::string CalledWith(std::string_view file, const std::string& config) {
  std::string path(kScriptFolder);
  path.append(file);
  GBytes* bytes = g_resource_lookup_data(bz_page_scripts_get_resource(), path.c_str(),
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    g_critical("The page script %s is not built in", path.c_str());
    return {};
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string script;
  script.reserve(size + config.size() + path.size() + 32);
  script.append(data, size);
  g_bytes_unref(bytes);
  script.append("(").append(config).append(");\n//# sourceURL=");
  script.append(kScriptScheme).append(path).append("\n");
  return script;
}

}  // namespace

std::string PageShimScript() {
  return CalledWith("page_shim.js", ConfigObject()
                                        .Text("postEvent", kEventName)
                                        .Text("panelEventPrefix", kPanelEventPrefix)
                                        .Text("historyStepEvent", kHistoryStepEvent)
                                        .Text("fileDataEvent", kFileDataEvent)
                                        .Text("dataSyncEvent", kDataSyncEvent)
                                        .Text("syncFileDataEvent", kSyncFileDataEvent)
                                        .Close());
}

std::string DownloadShimScript(std::string_view start_url, std::string_view start_folder) {
  return CalledWith("download_shim.js", ConfigObject()
                                            .Text("start", start_url)
                                            .Text("folder", start_folder)
                                            .Text("requestEvent", kDownloadEvent)
                                            .Text("answerEvent", kDownloadAnswerEvent)
                                            .Close());
}

std::string RelayScript(std::string_view start_url,
                        std::string_view start_folder,
                        std::string_view secret) {
  return CalledWith("relay.js", ConfigObject()
                                    .Text("start", start_url)
                                    .Text("folder", start_folder)
                                    .Text("secret", secret)
                                    .Number("threshold", kSchemeTextThreshold)
                                    .Number("piece", kSchemeTextPiece)
                                    .Text("address", kRelayTextAddress)
                                    .Text("messageHandler", kMessageHandler)
                                    .Text("downloadHandler", kDownloadHandler)
                                    .Text("noticeHandler", kNoticeHandler)
                                    .Text("postEvent", kEventName)
                                    .Text("downloadEvent", kDownloadEvent)
                                    .Text("panelEventPrefix", kPanelEventPrefix)
                                    .Text("historyStepEvent", kHistoryStepEvent)
                                    .Close());
}

}  // namespace bz
