// The scripts the window puts at the start of documents so that the page can
// post texts, and only the start page's origin reaches the program.
//
// The engine tells the program neither the frame nor the origin a message came
// from, and a handler visible to the page is visible to every frame it embeds.
// So the page's own world gets only a shim that hands each text to its
// document as an event; a relay in a world of the window's own, present in the
// top frame alone, forwards texts from documents of the start origin to the
// native handler, which the page's scripts cannot see.
#pragma once

#include <string>
#include <string_view>

namespace bz {

// The name of the window's own script world and of the native handler in it.
inline constexpr const char* kRelayWorld = "external-invoke-relay";
inline constexpr const char* kMessageHandler = "invoke";
// The native handler in the relay world that takes the start page's
// downloads, apart from the bridge's texts.
inline constexpr const char* kDownloadHandler = "download";
// The event by which the program answers a download in the page's world.
inline constexpr std::string_view kDownloadAnswerEvent = "brenikzarp-download-answer";
// The native handler, in the same world, that hears what the top document is
// about to do: "navigate", "alert" or "confirm", a line feed, then the address
// or the panel's text.
inline constexpr const char* kNoticeHandler = "notice";

// Runs in every frame of the page's world: `window.external.invoke(text)` and
// the global `invoke(text)` post `text`; `alert` and `confirm` of a document
// that can reach the top document tell the relay before the panel comes.
std::string PageShimScript();

// Runs in the top frame of the page's world: `brenikzarp.download(url, name,
// options)`, a promise that the program's answers settle.
std::string DownloadShimScript();

// Runs in the top frame of the relay world: forwards the texts that documents
// of the origin of `start_url` (any file: document when it is a file:
// address) whose path lies under `start_folder` post, in the order posted,
// and drops every value that is not a text; forwards the download messages
// of the same documents, checked member by member, to the download handler;
// and tells the notice handler of
// the top document's own navigations and panels.
std::string RelayScript(std::string_view start_url, std::string_view start_folder);

}  // namespace bz
