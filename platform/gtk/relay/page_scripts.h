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

#include <cstddef>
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

// Each script is a file of platform/gtk/relay/scripts/, built into the program, that is a
// function of one configuration object; the program calls it with an object
// of its own values, written as JSON, so the page can neither reach nor alter
// them. The file's text comes first, so an error the engine reports in a
// script ("user-script:N", N counting the scripts in the order added) is at
// the file's own line; the web inspector lists the script by the file's
// resource:/// address.

// Runs in every frame of the page's world (platform/gtk/relay/scripts/page_shim.js):
// `window.external.invoke(text)` and the global `invoke(text)` post `text`;
// `alert` and `confirm` of a document that can reach the top document tell
// the relay before the panel comes, and its steps through the history
// (`history.back`, `forward` and `go`, and the Navigation API's `back`,
// `forward` and `traverseTo`) before the step; and the page extension's
// events with the value of a large statement (platform/gtk/values/handed_value.h)
// have exactly that statement's effect, with what the page might redefine
// later (JSON.parse, a CustomEvent's detail) taken before its scripts run.
std::string PageShimScript();

// Runs in the top frame of the page's world (platform/gtk/relay/scripts/download_shim.js):
// `brenikzarp.download(url, name, options)`, `brenikzarp.install(source,
// destination, options)` and `brenikzarp.remove(name, options)`, promises
// that the program's answers settle, defined only in the documents the relay
// serves (see RelayScript), and rejected at once with a DocumentError when the
// document's address has left them since.
std::string DownloadShimScript(std::string_view start_url, std::string_view start_folder);

// Texts longer than this (in UTF-16 code units) go by the window's private
// scheme when the relay has its secret; shorter ones by a script message.
inline constexpr std::size_t kSchemeTextThreshold = 256 * 1024;
// Such a text goes in pieces of this many code units, all at once.
inline constexpr std::size_t kSchemeTextPiece = 8 * 1024 * 1024;

// Runs in the top frame of the relay world (platform/gtk/relay/scripts/relay.js): forwards
// the texts that documents of the origin of `start_url` (any file: document
// when it is a file: address) whose path lies under `start_folder` post, and
// drops every value that is not a text. Each text goes with the relay's name
// of its document (32 random hexadecimal digits) and its number there,
// counted from 0, so that the window can take them in the order posted: as a
// script message of the document's name, the number in decimal, ":" and the
// text (one text is the quickest message to pass), or, when longer than
// kSchemeTextThreshold and `secret` is not empty, as the body of a request to
// the private scheme (platform/gtk/relay/relay_scheme.h), and by a script message
// after all when that request fails (the page's content policy may forbid it).
//
// It also forwards the download, install and removal messages of the same
// documents, checked member by member, to the download handler, and tells the notice handler of
// the top document's own navigations and panels, and of the steps through
// the history that the page shim tells of.
std::string RelayScript(std::string_view start_url,
                        std::string_view start_folder,
                        std::string_view secret);

}  // namespace bz
